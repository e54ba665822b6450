# Cross build for Linux ppc64el with Debian's g++-powerpc64le-linux-gnu, run here under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(HI_TRIPLET powerpc64le-linux-gnu)
set(HI_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
