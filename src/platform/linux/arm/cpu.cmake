# 32-bit Arm's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
# The guard is a global, read through a GOT entry that the start code relocates itself: the
# table's R_ARM_RELATIVE.
set(HI_CPU_NO_RUNTIME_OPTIONS -mstack-protector-guard=global)
