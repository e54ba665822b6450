# POWER's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
# The guard stays where the C library keeps it, off the thread pointer, which the start code
# points at a block of its own.
set(HI_CPU_NO_RUNTIME_OPTIONS -mstack-protector-guard=tls -mstack-protector-guard-reg=r13
    -mstack-protector-guard-offset=-28688)
