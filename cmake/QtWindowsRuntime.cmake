# What the windowed program needs beside it on Windows, laid out as Windows programs ship Qt: Qt's DLLs, the windows
# platform plugin in platforms\, the windowsvista style in styles\, and the MinGW runtime DLLs that Qt's DLLs link
# (the program itself links its runtime statically). Copied into the build folder, so that the program and the tests
# beside it run there, and installed with the program.

set(_qt_dlls "")
foreach(module Core Gui Widgets)
    list(APPEND _qt_dlls $<TARGET_FILE:Qt6::${module}>)
endforeach()
get_target_property(_platform_plugin Qt6::QWindowsIntegrationPlugin IMPORTED_LOCATION_RELEASE)
get_target_property(_style_plugin Qt6::QWindowsVistaStylePlugin IMPORTED_LOCATION_RELEASE)
foreach(plugin _platform_plugin _style_plugin)
    if(NOT ${plugin})
        message(FATAL_ERROR "Qt for Windows lacks a plugin the window needs (${plugin}); see scripts/unpack-qt-mingw")
    endif()
endforeach()
set(_runtime_dlls "")
foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE _path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_path "${_path}" REALPATH)
    if(NOT EXISTS "${_path}")
        message(FATAL_ERROR "the compiler names no ${dll}: Qt's DLLs need the posix MinGW runtime beside them")
    endif()
    list(APPEND _runtime_dlls ${_path})
endforeach()

# The runtime DLLs come with their debugging information (libstdc++-6.dll is 23 MB so); Qt's are stripped already.
set(_stripped_runtime "")
set(_strip_commands "")
foreach(dll IN LISTS _runtime_dlls)
    get_filename_component(_name ${dll} NAME)
    list(APPEND _stripped_runtime ${CMAKE_BINARY_DIR}/${_name})
    list(APPEND _strip_commands COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${CMAKE_BINARY_DIR}/${_name} ${dll})
endforeach()
add_custom_command(OUTPUT ${_stripped_runtime}
    ${_strip_commands}
    DEPENDS ${_runtime_dlls}
    COMMENT "Putting the MinGW runtime beside the program"
    VERBATIM)
add_custom_target(ostrelle_qt_runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/platforms ${CMAKE_BINARY_DIR}/styles
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_qt_dlls} ${CMAKE_BINARY_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_platform_plugin} ${CMAKE_BINARY_DIR}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_style_plugin} ${CMAKE_BINARY_DIR}/styles
    DEPENDS ${_stripped_runtime}
    COMMENT "Putting Qt beside the program"
    VERBATIM)
foreach(program IN LISTS OSTRELLE_PROGRAM_TARGETS)
    add_dependencies(${program} ostrelle_qt_runtime)
endforeach()

install(FILES ${_qt_dlls} ${_stripped_runtime} DESTINATION ${OSTRELLE_INSTALL_DIR} COMPONENT window)
install(FILES ${_platform_plugin} DESTINATION ${OSTRELLE_INSTALL_DIR}/platforms COMPONENT window)
install(FILES ${_style_plugin} DESTINATION ${OSTRELLE_INSTALL_DIR}/styles COMPONENT window)
