# Cross build for Linux amd64 with Debian's cross compiler, from a machine of another architecture
# (scripts/lib/cross-presets offers it only there), run under qemu-user.
set(HI_ARCHITECTURE amd64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
