# Cross build for Linux i386 with Debian's g++-i686-linux-gnu, run here under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HI_TRIPLET i686-linux-gnu)
set(HI_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
