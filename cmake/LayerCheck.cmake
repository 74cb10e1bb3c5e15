# Checks that each folder of src/ includes only its own layer and the layers below it, and that system headers
# appear only in the platform layer and the posters' and languages' thin system bindings. With LINKS (the file the
# build writes, layer-links.cmake), checks each layer's CMake target links only the layers below it too.
# Run as a script: cmake -DSOURCE_DIR=... [-DLINKS=...] -P LayerCheck.cmake
cmake_policy(SET CMP0057 NEW) # IN_LIST
if(NOT DEFINED SOURCE_DIR)
    message(FATAL_ERROR "LayerCheck.cmake needs -DSOURCE_DIR=...")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
set(layers ${OSTRELLE_LAYERS})

set(system_headers "sys/" "unistd\\.h" "fcntl\\.h" "signal\\.h" "csignal" "poll\\.h" "arpa/" "netinet/" "spawn\\.h"
                   "pthread\\.h" "pwd\\.h" "windows\\.h" "winsock2\\.h" "ws2tcpip\\.h" "aclapi\\.h")
list(JOIN system_headers "|" system_pattern)

set(faults "")
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE sources ${SOURCE_DIR}/src/${layer}/*.cpp ${SOURCE_DIR}/src/${layer}/*.h ${SOURCE_DIR}/src/${layer}/*.mm)
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        file(STRINGS ${source} includes REGEX "^#include [<\"]")
        # The program's main assembles every layer, the window included.
        set(allowed ${allowed_${layer}})
        if(name STREQUAL "src/app/main.cpp")
            set(allowed ${layers})
        endif()
        # The system bindings: the platform layer, each poster's own platform folder, the languages the system prefers.
        set(binding FALSE)
        if(layer STREQUAL "platform" OR name MATCHES "^src/posters/[a-z0-9]+/" OR
           name MATCHES "^src/localization/system_languages_")
            set(binding TRUE)
        endif()
        foreach(line IN LISTS includes)
            if(line MATCHES "^#include \"([a-z0-9_]+)/")
                set(reached ${CMAKE_MATCH_1})
                if(NOT reached IN_LIST allowed)
                    list(APPEND faults "${name}: ${line} (layer ${layer} reaches up to ${reached})")
                endif()
            endif()
            if(NOT binding AND line MATCHES "^#include <(${system_pattern})")
                list(APPEND faults "${name}: ${line} (a system header outside src/platform)")
            endif()
        endforeach()
    endforeach()
endforeach()

# A layer's target (ostrelle_LAYER) links only the targets of the layers it may include.
if(DEFINED LINKS)
    include(${LINKS})
    foreach(layer IN LISTS layers)
        foreach(link IN LISTS links_${layer})
            if(link MATCHES "^ostrelle_([a-z]+)$" AND CMAKE_MATCH_1 IN_LIST layers)
                set(reached ${CMAKE_MATCH_1})
                if(NOT reached IN_LIST allowed_${layer})
                    list(APPEND faults "ostrelle_${layer} links ${link} (layer ${layer} reaches up to ${reached})")
                endif()
            endif()
        endforeach()
    endforeach()
endif()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Layering faults:\n  ${text}")
endif()
message(STATUS "Every layer includes only itself and the layers below")
if(DEFINED LINKS)
    message(STATUS "Every layer's target links only itself and the layers below")
endif()
