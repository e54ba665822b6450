# Cross build for Linux riscv64 with Debian's cross compiler, run here under qemu-user.
set(HI_ARCHITECTURE riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
