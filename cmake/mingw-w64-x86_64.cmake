# Cross toolchain for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# std::thread and std::mutex work). Libraries built for Windows (Qt, SQLite,
# libharu, GoogleTest) live in one prefix outside the checkout, named by
# KVALE_WINDOWS_PREFIX (cache variable or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_kvale_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_kvale_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kvale_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_kvale_triple}-windres)
set(CMAKE_AR ${_kvale_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_kvale_triple}-ranlib CACHE FILEPATH "")

if(NOT KVALE_WINDOWS_PREFIX AND DEFINED ENV{KVALE_WINDOWS_PREFIX})
  set(KVALE_WINDOWS_PREFIX "$ENV{KVALE_WINDOWS_PREFIX}")
endif()
# try_compile projects re-read this file without the cache; hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVALE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_kvale_triple})
if(KVALE_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${KVALE_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${KVALE_WINDOWS_PREFIX}")
endif()
# Host programs (moc, rcc, uic) come from the build machine; everything linked
# into the program must come from the Windows prefix, never from /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
