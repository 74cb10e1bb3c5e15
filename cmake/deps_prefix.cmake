# ostrelle_require_deps_prefix(VARIABLE SCRIPT): the prefix of the libraries that SCRIPT builds and prints, taken from
# VARIABLE or the environment variable of that name; a toolchain file stops with a message when it is not there.
macro(ostrelle_require_deps_prefix variable script)
    # try_compile projects read the toolchain file again and need the prefix too.
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ${variable})
    if(NOT ${variable} AND DEFINED ENV{${variable}})
        set(${variable} $ENV{${variable}})
    endif()
    if(NOT ${variable} OR NOT EXISTS ${${variable}}/.complete)
        message(FATAL_ERROR "Set ${variable} to the prefix that ${script} prints")
    endif()
endmacro()
