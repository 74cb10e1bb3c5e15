# The interface languages, English first: the one list that the catalogs' build, the program's code (the generated
# supported_languages.h) and the check of desktop-copy.json all follow.
set(OSTRELLE_LANGUAGES en ru es fr pt-BR it tr pl de nl)

list(LENGTH OSTRELLE_LANGUAGES OSTRELLE_LANGUAGE_COUNT)
list(TRANSFORM OSTRELLE_LANGUAGES PREPEND "\"" OUTPUT_VARIABLE quoted)
list(TRANSFORM quoted APPEND "\"")
list(JOIN quoted ", " OSTRELLE_LANGUAGE_LIST)
configure_file(${CMAKE_CURRENT_LIST_DIR}/supported_languages.h.in ${CMAKE_BINARY_DIR}/generated/supported_languages.h
               @ONLY)

# desktop-copy.json holds one set of texts per language, no more and no fewer.
file(READ ${CMAKE_SOURCE_DIR}/desktop-copy.json desktop_copy)
string(JSON count LENGTH "${desktop_copy}")
set(copied "")
if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON code MEMBER "${desktop_copy}" ${index})
        list(APPEND copied ${code})
    endforeach()
endif()
set(expected ${OSTRELLE_LANGUAGES})
list(SORT copied)
list(SORT expected)
if(NOT copied STREQUAL expected)
    message(FATAL_ERROR "desktop-copy.json has the languages '${copied}', the build '${expected}'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/desktop-copy.json)
