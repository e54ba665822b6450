# 32-bit Arm's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
set(HI_CPU_NO_RUNTIME_OPTIONS -mstack-protector-guard=global)
# The GOT entry through which GCC reads that guard here, which the start code relocates itself:
# the relative relocation's name in <elf.h>.
set(HI_CPU_RELATIVE_RELOCATION R_ARM_RELATIVE)
