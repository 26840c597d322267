# Cross-building the Windows programs on Linux with mingw-w64 (Debian's
# g++-mingw-w64-x86-64-posix, whose threads are the POSIX ones that std::thread needs):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=platform/windows/mingw-toolchain.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(tablo_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tablo_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tablo_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tablo_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${tablo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs built here run on this machine under Wine: the data generators at build time,
# the tests under ctest.
find_program(TABLO_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TABLO_WINE})
# Every program carries its runtime (libgcc, libstdc++, winpthread), so that it imports only
# the system's DLLs: the generators that run at build time as much as the game.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
