# Cross-building for Windows x64 with Debian's MinGW-w64 (POSIX threads, for std::thread and
# std::jthread). KVR_WINDOWS_DEPS names the prefix scripts/windows-deps built the libraries into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KVR_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KVR_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVR_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KVR_MINGW_HOST}-windres)
set(CMAKE_AR ${KVR_MINGW_HOST}-gcc-ar-posix)
set(CMAKE_RANLIB ${KVR_MINGW_HOST}-gcc-ranlib-posix)

if(NOT KVR_WINDOWS_DEPS)
  set(KVR_WINDOWS_DEPS "$ENV{KVR_WINDOWS_DEPS}")
endif()
# Try-compiles see the same variable.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${KVR_MINGW_HOST} ${KVR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first: the programs carry their libraries and run with nothing installed.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

# pkg-config reads only the .pc files of the Windows libraries.
if(KVR_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${KVR_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# Programs of the build (the text table's generator, the tests) run under Wine: see the
# top-level CMakeLists (wine-run).
find_program(KVR_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
