# Cross build for Linux riscv64 with Debian's g++-riscv64-linux-gnu, run here under qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(HI_TRIPLET riscv64-linux-gnu)
set(HI_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
