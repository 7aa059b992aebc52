# Cross-compiling for 64-bit Windows with Debian's mingw-w64 packages
# (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The result is one drombix.exe that needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DROMBIX_MINGW_PREFIX x86_64-w64-mingw32)
# The posix flavour: its libstdc++ has std::thread, which the win32 flavour
# of GCC 12 lacks.
find_program(CMAKE_CXX_COMPILER NAMES ${DROMBIX_MINGW_PREFIX}-g++-posix ${DROMBIX_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${DROMBIX_MINGW_PREFIX}-gcc-posix ${DROMBIX_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${DROMBIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DROMBIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: libgcc, libstdc++ and winpthread go into the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets CMake and CTest run the built programs on this machine. Without
# address space randomisation: with it, about one wine start in 2000 fails
# ("failed to map the shared user data") before the program runs.
find_program(DROMBIX_WINE NAMES wine wine64)
find_program(DROMBIX_SETARCH NAMES setarch)
if(DROMBIX_WINE AND DROMBIX_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DROMBIX_SETARCH} -R ${DROMBIX_WINE})
elseif(DROMBIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DROMBIX_WINE})
endif()
