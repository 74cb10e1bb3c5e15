# Cross-compiles the Windows sources with MinGW-w64 against the real <windows.h>, on a machine that is not Windows.
# Run as a script: cmake -DCOMPILER=... -DSOURCE_DIR=... -DGENERATED_DIR=... -DWORK_DIR=... [-DNLOHMANN_INCLUDE=...]
#   -P MingwCheck.cmake
# Compiles every Windows-only source and the Windows poster into objects.

foreach(variable COMPILER SOURCE_DIR GENERATED_DIR WORK_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "MingwCheck.cmake needs -D${variable}=...")
    endif()
endforeach()

set(flags -std=c++20 -Wall -Wextra -Werror -I${SOURCE_DIR}/src -I${GENERATED_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# nlohmann's headers sit among the host's system headers: offer the cross compiler that one folder alone.
if(NLOHMANN_INCLUDE AND EXISTS ${NLOHMANN_INCLUDE}/nlohmann/json.hpp)
    file(MAKE_DIRECTORY ${WORK_DIR}/include)
    file(CREATE_LINK ${NLOHMANN_INCLUDE}/nlohmann ${WORK_DIR}/include/nlohmann SYMBOLIC)
    list(APPEND flags -isystem ${WORK_DIR}/include)
endif()

function(run_checked)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "Failed (${result}): ${command}")
    endif()
endfunction()

file(GLOB windows_sources ${SOURCE_DIR}/src/*/*windows*.cpp)
list(APPEND windows_sources
    ${SOURCE_DIR}/src/posters/windows/win32_input.cpp
    ${SOURCE_DIR}/src/posters/windows/windows_key_poster.cpp
    ${SOURCE_DIR}/src/localization/kernel32_languages.cpp)
foreach(source IN LISTS windows_sources)
    file(RELATIVE_PATH name ${SOURCE_DIR}/src ${source})
    string(REPLACE "/" "_" object ${name})
    message(STATUS "Compiling ${name}")
    run_checked(${COMPILER} ${flags} -c ${source} -o ${WORK_DIR}/${object}.obj)
endforeach()
