option(OSTRELLE_WARNINGS_AS_ERRORS "Treat compiler warnings in our code as errors (turn off for other compilers)" ON)

function(ostrelle_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${OSTRELLE_WARNINGS_AS_ERRORS}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${OSTRELLE_WARNINGS_AS_ERRORS}>:-Werror>)
    endif()
endfunction()
