# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers, the posix
# thread model (std::thread, std::mutex and thread_local over winpthreads).
# The libraries built from source for Windows (tools/win32-deps.sh) live in the
# prefix VELMORA_WIN32_DEPS; nothing is looked up on the build machine itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_SYSTEM_VERSION 6.1)

set(velmora_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER ${velmora_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${velmora_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${velmora_mingw}-windres)
set(CMAKE_AR ${velmora_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${velmora_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VELMORA_WIN32_DEPS AND DEFINED ENV{VELMORA_WIN32_DEPS})
  set(VELMORA_WIN32_DEPS "$ENV{VELMORA_WIN32_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${velmora_mingw} ${VELMORA_WIN32_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile projects see the deps prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WIN32_DEPS)
