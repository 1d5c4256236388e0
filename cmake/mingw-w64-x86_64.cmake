# Cross build of swaygen.exe for x86-64 Windows with Debian's mingw-w64
# compilers (posix thread model), statically linked so the program needs no
# DLL beside it. Tests run under wine through the emulator, so ctest runs
# them unchanged:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SWAYGEN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SWAYGEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SWAYGEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SWAYGEN_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SWAYGEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
