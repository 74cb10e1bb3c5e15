# Applied to every target of the project, tests included, so that one build checks all of our code.
if(OSTRELLE_SANITIZE)
    set(_flags -fsanitize=${OSTRELLE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -g)
    add_compile_options(${_flags})
    add_link_options(${_flags})
endif()
