# The macOS app bundle, "Ostrelle Receiver.app". Its Info.plist is made at configure time on every system, and its
# icon at build time everywhere but Windows (both are checked there); on macOS the program is built as the bundle,
# with its data in Contents/Resources and the window module in Contents/PlugIns, where program_layout() looks, and
# `cpack -G DragNDrop` makes a disk image of it (cmake/Packaging.cmake).
set(OSTRELLE_BUNDLE_NAME "Ostrelle Receiver")
# CMake names the executable inside the bundle after the bundle.
set(OSTRELLE_BUNDLE_EXECUTABLE ${OSTRELLE_BUNDLE_NAME})
set(OSTRELLE_BUNDLE_ICON ${OSTRELLE_APP_ID}.icns)
set(OSTRELLE_BUNDLE_CATEGORY public.app-category.utilities)
set(OSTRELLE_BUNDLE_GENERATED ${CMAKE_BINARY_DIR}/packaging/macos)
# Where the macOS build makes the bundle: beside the rest of the build's programs.
set(OSTRELLE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/${OSTRELLE_BUNDLE_NAME}.app)

# Installed, the data and the window module sit in the bundle on macOS, beside the program elsewhere.
if(APPLE)
    set(OSTRELLE_DATA_INSTALL_DIR ${OSTRELLE_BUNDLE_NAME}.app/Contents/Resources)
    set(OSTRELLE_MODULE_INSTALL_DIR ${OSTRELLE_BUNDLE_NAME}.app/Contents/PlugIns)
else()
    set(OSTRELLE_DATA_INSTALL_DIR ${OSTRELLE_INSTALL_DIR})
    set(OSTRELLE_MODULE_INSTALL_DIR ${OSTRELLE_INSTALL_DIR})
endif()

# The languages the bundle declares, so that macOS offers them (one <string> line each).
list(TRANSFORM OSTRELLE_LANGUAGES REPLACE "^(.+)$" "\t\t<string>\\1</string>" OUTPUT_VARIABLE _localizations)
list(JOIN _localizations "\n" OSTRELLE_BUNDLE_LOCALIZATIONS)
configure_file(${CMAKE_SOURCE_DIR}/packaging/macos/Info.plist.in ${OSTRELLE_BUNDLE_GENERATED}/Info.plist @ONLY)

if(NOT WIN32)
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(_svg ${CMAKE_SOURCE_DIR}/packaging/icons/${OSTRELLE_APP_ID}.svg)
    add_custom_command(
        OUTPUT ${OSTRELLE_BUNDLE_GENERATED}/${OSTRELLE_BUNDLE_ICON}
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/packaging/macos/make_icns.py --rsvg-convert ${RSVG_CONVERT}
                --svg ${_svg} --output ${OSTRELLE_BUNDLE_GENERATED}/${OSTRELLE_BUNDLE_ICON}
        DEPENDS ${_svg} ${CMAKE_SOURCE_DIR}/packaging/macos/make_icns.py
        COMMENT "Making the macOS icon and reading it back"
        VERBATIM)
    add_custom_target(ostrelle_bundle_icon ALL DEPENDS ${OSTRELLE_BUNDLE_GENERATED}/${OSTRELLE_BUNDLE_ICON})
endif()

# ostrelle_bundle(TARGET): builds the program TARGET as the app bundle, with its data copied into Contents/Resources
# whenever it changes. Called where TARGET is made (source file properties belong to that folder).
function(ostrelle_bundle target)
    set(resources ${CMAKE_SOURCE_DIR}/desktop-copy.json ${OSTRELLE_BUNDLE_GENERATED}/${OSTRELLE_BUNDLE_ICON})
    set_source_files_properties(${resources} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    set_source_files_properties(${OSTRELLE_BUNDLE_GENERATED}/${OSTRELLE_BUNDLE_ICON} PROPERTIES GENERATED TRUE)
    foreach(code IN LISTS OSTRELLE_LANGUAGES)
        set(catalog ${CMAKE_BINARY_DIR}/locales/${code}/LC_MESSAGES/receiver.mo)
        set_source_files_properties(${catalog} PROPERTIES GENERATED TRUE
                                    MACOSX_PACKAGE_LOCATION Resources/locales/${code}/LC_MESSAGES)
        list(APPEND resources ${catalog})
    endforeach()
    target_sources(${target} PRIVATE ${resources})
    set_target_properties(${target} PROPERTIES MACOSX_BUNDLE ON OUTPUT_NAME ${OSTRELLE_BUNDLE_EXECUTABLE}
                                               MACOSX_BUNDLE_INFO_PLIST ${OSTRELLE_BUNDLE_GENERATED}/Info.plist)
    add_dependencies(${target} ostrelle_catalogs ostrelle_bundle_icon)
endfunction()
