# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers, posix
# thread model (std::thread and std::mutex need it). The Windows libraries
# live in one prefix built by scripts/build-windows-deps.sh; it is searched
# like a sysroot next to MinGW's own, so no Linux library or header leaks in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

if(NOT TARVO_WINDOWS_DEPS)
  if(DEFINED ENV{TARVO_WINDOWS_DEPS})
    set(TARVO_WINDOWS_DEPS "$ENV{TARVO_WINDOWS_DEPS}")
  else()
    set(TARVO_WINDOWS_DEPS /opt/tarvo-windows-deps)
  endif()
endif()
# try_compile projects read this file again without the cache of the caller.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${TARVO_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
