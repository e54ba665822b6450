# 32-bit Arm's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
set(HI_CPU_NO_RUNTIME_OPTIONS -mstack-protector-guard=global)
# The GOT entry through which GCC reads that guard here, which the start code relocates itself.
set(HI_CPU_APPLIED_RELOCATIONS R_ARM_RELATIVE)
