# A cross build for the Linux architecture HI_ARCHITECTURE (Debian's name; each linux-<name>
# preset sets it) with Debian's cross compiler, its programs run here under qemu-user. Its CPU,
# compiler (g++-<triplet>) and emulator come from its row of cmake/linux-architectures.txt.
if(NOT HI_ARCHITECTURE)
  message(FATAL_ERROR "a Linux cross build names its architecture: -DHI_ARCHITECTURE=<Debian's name>, "
                      "as the linux-<name> presets do")
endif()
# The compiler's checks build projects of their own with this file, and need the name too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HI_ARCHITECTURE)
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
