# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 (the "-posix" thread model, which
# std::thread and std::mutex need). Test programs run under wine, so ctest and
# gtest_discover_tests can start them from this machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tarvel_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tarvel_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tarvel_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tarvel_mingw}-windres)

# Libraries come from the MinGW tree only; programs (wine, cmake's own helpers) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${tarvel_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread are linked in, so a program needs no MinGW DLL beside it
# (libgcrypt, linked through its import library, is the exception the build copies).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TARVEL_WINE wine REQUIRED)
# Through wine-run, which starts a test program again when wine failed to start it.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${TARVEL_WINE}")
