# Builds with clang 16 and LLVM's C++ library (libc++), the compiler and C++ library of macOS, against the libraries
# with C++ interfaces that scripts/build-libcxx-deps builds the same way, and prints as its prefix:
#   cmake -S . -B build-libcxx -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/libcxx.cmake \
#         -DOSTRELLE_LIBCXX_DEPS=$(scripts/build-libcxx-deps)
# C libraries (OpenSSL, SQLite, Xlib, ...) are the system's. Debian's Qt is built against GCC's C++ library, so this
# build has no window.
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
# Boost 1.74's configuration predates libc++ 15, which dropped std::unary_function from C++17 on; the macro tells
# Boost so, as later Boost versions do by themselves (scripts/build-libcxx-deps built the library with it too).
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -DBOOST_NO_CXX98_FUNCTION_BASE")

include(${CMAKE_CURRENT_LIST_DIR}/deps_prefix.cmake)
ostrelle_require_deps_prefix(OSTRELLE_LIBCXX_DEPS scripts/build-libcxx-deps)

# Boost's headers are the system's (the same version); its compiled library, GoogleTest and the QR Code generator
# only from the prefix, never the system's builds against GCC's C++ library.
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)
set(Boost_USE_STATIC_LIBS ON)
set(BOOST_INCLUDEDIR /usr/include)
set(BOOST_LIBRARYDIR ${OSTRELLE_LIBCXX_DEPS}/lib)
set(GTest_DIR ${OSTRELLE_LIBCXX_DEPS}/lib/cmake/GTest CACHE PATH "GoogleTest built with libc++")
set(QRCODEGEN_INCLUDE_DIR ${OSTRELLE_LIBCXX_DEPS}/include CACHE PATH "The QR Code generator built with libc++")
set(QRCODEGEN_LIBRARY ${OSTRELLE_LIBCXX_DEPS}/lib/libqrcodegencpp.a CACHE FILEPATH
    "The QR Code generator built with libc++")
set(CMAKE_DISABLE_FIND_PACKAGE_Qt6 ON)
set(OSTRELLE_WINDOW OFF CACHE BOOL "Build the Qt window (otherwise only headless mode)")
