# The Windows installer. `cpack -G NSIS` in a Windows build folder builds everything, installs it as
# `cmake --install` does (the program at the top of the installation's folder, its data beside it, and the window part
# with its libraries when it is built) and packs that folder into one setup program, with NSIS's makensis and our own
# installer script, packaging/windows/NSIS.template.in. It installs for the current user alone, without administrator
# rights.

include(FeatureSummary)
set(_generated ${CMAKE_BINARY_DIR}/packaging)

# The icon of the Start menu entry, of the setup program and of the entry in the list of installed programs: the
# receive button's scan icon at the sizes Windows shows, the largest kept as PNG as Windows reads it. Without the two
# tools (a build on Windows itself) the installer and the entry show the program's own icon.
find_program(RSVG_CONVERT rsvg-convert)
find_program(ICOTOOL icotool)
if(RSVG_CONVERT AND ICOTOOL)
    set(_svg ${CMAKE_SOURCE_DIR}/packaging/icons/${OSTRELLE_APP_ID}.svg)
    set(_icon ${_generated}/ostrelle-receiver.ico)
    set(_renderings "")
    set(_small_pngs "")
    foreach(size 16 24 32 48 256)
        set(_png ${_generated}/icon-${size}.png)
        list(APPEND _renderings COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${_png} ${_svg})
        if(NOT size EQUAL 256)
            list(APPEND _small_pngs ${_png})
        endif()
    endforeach()
    add_custom_command(
        OUTPUT ${_icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}
        ${_renderings}
        COMMAND ${ICOTOOL} --create --output ${_icon} ${_small_pngs} --raw=${_generated}/icon-256.png
        DEPENDS ${_svg}
        COMMENT "Making the Windows icon"
        VERBATIM)
    add_custom_target(ostrelle_windows_icon ALL DEPENDS ${_icon})
    install(FILES ${_icon} DESTINATION ${OSTRELLE_INSTALL_DIR} COMPONENT receiver)
    set(CPACK_NSIS_MUI_ICON ${_icon})
    set(CPACK_NSIS_MUI_UNIICON ${_icon})
    set(CPACK_NSIS_INSTALLED_ICON_NAME ostrelle-receiver.ico)
endif()
add_feature_info("Installer icon" "RSVG_CONVERT;ICOTOOL" "the Windows installer's scan icon (rsvg-convert, icotool)")

set(CPACK_GENERATOR NSIS)
# One package of everything that `cmake --install` installs, whatever components it holds.
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_PACKAGE_FILE_NAME ostrelle-receiver-${PROJECT_VERSION}-setup)
set(CPACK_NSIS_PACKAGE_NAME "Ostrelle Receiver")
# The folder under %LOCALAPPDATA%\Programs and the key of the entry in the list of installed programs.
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Ostrelle Receiver")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Ostrelle Receiver")
set(CPACK_NSIS_URL_INFO_ABOUT ${OSTRELLE_HOMEPAGE})
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
# The program that the Start menu entry and the finish page start (CPack hands on only CPACK_ variables).
set(CPACK_OSTRELLE_PROGRAM ostrelle-receiver${CMAKE_EXECUTABLE_SUFFIX})
set(CPACK_OSTRELLE_CONSOLE_PROGRAM ostrelle-receiver.com)
# Our installer script is found before CMake's own.
set(CPACK_MODULE_PATH ${CMAKE_SOURCE_DIR}/packaging/windows)
include(CPack)
