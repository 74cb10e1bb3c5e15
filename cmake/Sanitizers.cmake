# Applied to every target of the project, tests included, so that one build checks all of our code. The build type
# decides how much debugging information the reports can draw on (-g1 is enough for file and line).
if(OSTRELLE_SANITIZE)
    set(_flags -fsanitize=${OSTRELLE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_compile_options(${_flags})
    add_link_options(${_flags})
endif()
