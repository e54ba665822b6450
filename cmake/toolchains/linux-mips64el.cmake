# Cross build for Linux mips64el with Debian's g++-mips64el-linux-gnuabi64, run here under qemu-mips64el.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(HI_TRIPLET mips64el-linux-gnuabi64)
set(HI_QEMU qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
