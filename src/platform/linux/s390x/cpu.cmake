# IBM Z's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
# The guard stays where GCC puts it here, 0x28 bytes past the thread pointer (the table's offset),
# which the start code points at a block of its own. GCC has no option to move it: the table's
# offset only tells the start code. The relative relocations that GCC 16 leaves (cpu.hpp) are the
# table's R_390_RELATIVE, which the start code applies itself.
set(HI_CPU_NO_RUNTIME_OPTIONS)
