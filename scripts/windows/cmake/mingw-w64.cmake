# CMake tool chain for x86_64-w64-mingw32 with Debian's MinGW-w64 "posix"
# compilers (the thread model std::thread and std::mutex need).
#
# ORVA_WIN_PREFIX (cache variable or environment) names the folder the
# Windows libraries were installed into by scripts/windows/toolchain.sh; it is
# searched before the MinGW system root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${_triple}-windres)
set(CMAKE_AR           ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${_triple}-ranlib CACHE FILEPATH "")

if(NOT ORVA_WIN_PREFIX AND DEFINED ENV{ORVA_WIN_PREFIX})
  set(ORVA_WIN_PREFIX "$ENV{ORVA_WIN_PREFIX}")
endif()
# Try-compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVA_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
if(ORVA_WIN_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${ORVA_WIN_PREFIX}")
  list(PREPEND CMAKE_PREFIX_PATH "${ORVA_WIN_PREFIX}")
endif()
# pkg-config answers for the Windows libraries only.
if(ORVA_WIN_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVA_WIN_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine: test discovery and the build's own
# generated steps go through it.
find_program(ORVA_WINE NAMES wine wine64)
if(ORVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVA_WINE}")
endif()
