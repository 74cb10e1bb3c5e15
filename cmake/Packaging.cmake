# Desktop integration and packages. On Windows, `cpack -G NSIS` in the build folder makes the installer
# (cmake/WindowsInstaller.cmake); on macOS `cpack` makes a disk image of the app bundle (cmake/MacBundle.cmake).
# Elsewhere, `cpack -G DEB` makes ostrelle-receiver (the program, its data and a systemd user unit for headless mode)
# and ostrelle-receiver-window (the window with its desktop entry, icon and AppStream metainfo), which the first
# recommends.

set(OSTRELLE_HOMEPAGE "https://ostrelle.org" CACHE STRING "The project's home page, named by the packages")
set(OSTRELLE_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX name of the licence the packages declare")
set(OSTRELLE_LICENSE_TEXT "No licence has been granted yet: all rights are reserved by the authors."
    CACHE STRING "The licence text of the Debian copyright file")
set(CPACK_PACKAGE_NAME ostrelle-receiver)
set(CPACK_PACKAGE_VENDOR ${OSTRELLE_VENDOR})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ostrelle Receiver maintainers <maintainers@ostrelle.org>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)
    return()
endif()

string(TIMESTAMP OSTRELLE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP OSTRELLE_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The bundle carries everything a Mac needs: nothing of the Linux desktop or of Debian goes into its disk image, which
# holds the bundle and a link to /Applications to drag it onto.
if(APPLE)
    set(CPACK_GENERATOR DragNDrop)
    set(CPACK_PACKAGE_FILE_NAME "Ostrelle-Receiver-${PROJECT_VERSION}")
    set(CPACK_DMG_VOLUME_NAME "${OSTRELLE_BUNDLE_NAME} ${PROJECT_VERSION}")
    set(CPACK_DMG_FORMAT UDZO)
    include(CPack)
    return()
endif()

set(_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_generated ${CMAKE_BINARY_DIR}/packaging)
set(OSTRELLE_SYSTEMD_USER_UNIT_DIR lib/systemd/user CACHE STRING "Where the systemd user unit goes, under the prefix")

install(FILES ${_packaging}/linux/ostrelle-receiver.service DESTINATION ${OSTRELLE_SYSTEMD_USER_UNIT_DIR}
        COMPONENT receiver)
add_custom_command(
    OUTPUT ${_generated}/ostrelle-receiver.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}
    COMMAND gzip -9 --no-name --stdout ${_packaging}/linux/ostrelle-receiver.1 > ${_generated}/ostrelle-receiver.1.gz
    DEPENDS ${_packaging}/linux/ostrelle-receiver.1)
add_custom_target(ostrelle_manual ALL DEPENDS ${_generated}/ostrelle-receiver.1.gz)
install(FILES ${_generated}/ostrelle-receiver.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT receiver)

if(OSTRELLE_WINDOW)
    configure_file(${_packaging}/linux/${OSTRELLE_APP_ID}.metainfo.xml.in ${_generated}/${OSTRELLE_APP_ID}.metainfo.xml
                   @ONLY)
    install(FILES ${_packaging}/linux/${OSTRELLE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT window)
    install(FILES ${_generated}/${OSTRELLE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
            COMPONENT window)
    install(FILES ${_packaging}/icons/${OSTRELLE_APP_ID}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
    # The menus of older desktops want pixels: the same drawing at the usual sizes.
    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set(_icons "")
    foreach(size 16 24 32 48 64 128 256)
        set(_png ${_generated}/icons/${size}x${size}/${OSTRELLE_APP_ID}.png)
        add_custom_command(
            OUTPUT ${_png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${_png}
                    ${_packaging}/icons/${OSTRELLE_APP_ID}.svg
            DEPENDS ${_packaging}/icons/${OSTRELLE_APP_ID}.svg
            COMMENT "Rendering the ${size} pixel icon"
            VERBATIM)
        list(APPEND _icons ${_png})
        install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                COMPONENT window)
    endforeach()
    add_custom_target(ostrelle_icons ALL DEPENDS ${_icons})
endif()

# Every Debian package carries its copyright file and a compressed changelog (named as a native package's).
configure_file(${_packaging}/debian/copyright ${_generated}/copyright @ONLY)
configure_file(${_packaging}/debian/changelog ${_generated}/changelog @ONLY)
add_custom_command(
    OUTPUT ${_generated}/changelog.gz
    COMMAND gzip -9 --no-name --force --keep ${_generated}/changelog
    DEPENDS ${_generated}/changelog
    VERBATIM)
add_custom_target(ostrelle_changelog ALL DEPENDS ${_generated}/changelog.gz)

set(CPACK_COMPONENTS_ALL receiver)
if(OSTRELLE_WINDOW)
    list(APPEND CPACK_COMPONENTS_ALL window)
endif()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    set(_package ostrelle-receiver)
    if(NOT component STREQUAL "receiver")
        set(_package ostrelle-receiver-${component})
    endif()
    install(FILES ${_generated}/copyright ${_generated}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OSTRELLE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RECEIVER_PACKAGE_NAME ostrelle-receiver)
# One string each: several arguments would make a list, whose separators end up in the description.
string(CONCAT CPACK_COMPONENT_RECEIVER_DESCRIPTION
    "types barcodes scanned with a phone into the focused application\n"
    "A phone app scans a barcode or QR code and sends its text over TLS on\n"
    "the local network; the receiver types it into the focused application.\n"
    "This package holds the program, its headless mode and a systemd user\n"
    "unit for that mode.")
set(CPACK_DEBIAN_RECEIVER_PACKAGE_RECOMMENDS ostrelle-receiver-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ostrelle-receiver-window)
string(CONCAT CPACK_COMPONENT_WINDOW_DESCRIPTION
    "desktop window of the Ostrelle Receiver\n"
    "The window shows the pairing QR code and the button that switches input\n"
    "on, with its entry in the desktop's application menu.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "ostrelle-receiver (= ${PROJECT_VERSION})")
# Without Qt's Wayland plugin the window cannot open where there is no XWayland (sway without it, for one).
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS qt6-wayland)
include(CPack)
