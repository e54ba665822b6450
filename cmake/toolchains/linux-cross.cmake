# Shared by the Linux cross toolchain files, which set CMAKE_SYSTEM_PROCESSOR, HI_TRIPLET (Debian's
# cross compiler, g++-<triplet>) and HI_QEMU (the qemu-user emulator that runs its programs here).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${HI_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HI_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${HI_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs linked against the target's C library find it, and its loader, under its root.
set(CMAKE_CROSSCOMPILING_EMULATOR ${HI_QEMU} -L /usr/${HI_TRIPLET})
