# Cross-compiles for 64-bit Windows with MinGW-w64 (posix threads model, for std::thread) against the libraries that
# scripts/build-mingw-deps builds, whose prefix it prints:
#   cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DOSTRELLE_MINGW_DEPS=$(scripts/build-mingw-deps) -DOSTRELLE_QT_MINGW=$(scripts/unpack-qt-mingw)
# (or -DOSTRELLE_WINDOW=OFF instead of OSTRELLE_QT_MINGW for the headless program alone).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

include(${CMAKE_CURRENT_LIST_DIR}/deps_prefix.cmake)
ostrelle_require_deps_prefix(OSTRELLE_MINGW_DEPS scripts/build-mingw-deps)

# Libraries and headers only from the MinGW sysroot and that prefix, never the host's; programs (msgfmt) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${OSTRELLE_MINGW_DEPS})
# Qt for MinGW (scripts/unpack-qt-mingw): packages are looked for only inside the roots, so its prefix is one. Its code
# generators (moc, uic, rcc) are the host's Qt of the same version.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTRELLE_QT_MINGW)
if(NOT OSTRELLE_QT_MINGW AND DEFINED ENV{OSTRELLE_QT_MINGW})
    set(OSTRELLE_QT_MINGW $ENV{OSTRELLE_QT_MINGW})
endif()
if(OSTRELLE_QT_MINGW)
    list(APPEND CMAKE_FIND_ROOT_PATH ${OSTRELLE_QT_MINGW})
    list(APPEND CMAKE_PREFIX_PATH ${OSTRELLE_QT_MINGW})
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose moc, uic and rcc build for Windows")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every library is static and so is the C++ runtime: the programs run without MinGW's DLLs beside them.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Boost_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# What the static libcrypto needs from Windows.
set(CMAKE_C_STANDARD_LIBRARIES "-lws2_32 -lcrypt32 -ladvapi32 -luser32" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lws2_32 -lcrypt32 -ladvapi32 -luser32" CACHE STRING "")

# The tests run under wine, in the prefix and on the display that whoever runs ctest sets up (scripts/test-windows):
# they are listed when ctest runs, not while building.
find_program(OSTRELLE_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OSTRELLE_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTRELLE_WINE64})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
