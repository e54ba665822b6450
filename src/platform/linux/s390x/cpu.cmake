# IBM Z's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
# The guard stays where GCC puts it here, 0x28 bytes past the thread pointer, which the start code
# points at a block of its own. GCC has no option to move it: this only tells the start code.
set(HI_CPU_GUARD_FROM_THREAD_POINTER 40)
set(HI_CPU_NO_RUNTIME_OPTIONS)
# The relative relocations that GCC 16 leaves (cpu.hpp), which the start code applies itself:
# their name in <elf.h>.
set(HI_CPU_RELATIVE_RELOCATION R_390_RELATIVE)
