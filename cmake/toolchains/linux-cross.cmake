# Shared by the Linux cross toolchain files, which set HI_ARCHITECTURE to Debian's name for the
# architecture; cmake/LinuxArchitectures.cmake has the rest: the CPU, Debian's cross compiler
# (g++-<triplet>), and the qemu-user emulator that runs its programs here.
include(${CMAKE_CURRENT_LIST_DIR}/../LinuxArchitectures.cmake)
hi_linux_architecture(${HI_ARCHITECTURE} cross)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_CPU})

set(CMAKE_C_COMPILER ${cross_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${cross_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs linked against the target's C library find it, and its loader, under its root.
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_QEMU} -L /usr/${cross_TRIPLET})
