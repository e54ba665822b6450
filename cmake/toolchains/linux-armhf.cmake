# Cross build for Linux armhf with Debian's g++-arm-linux-gnueabihf, run here under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(HI_TRIPLET arm-linux-gnueabihf)
set(HI_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
