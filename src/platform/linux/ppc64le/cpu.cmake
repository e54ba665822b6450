# POWER's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
# The guard stays where the C library keeps it, 0x7010 bytes below the thread pointer (r13, the
# table's offset), which the start code points at a block of its own.
set(HI_CPU_NO_RUNTIME_OPTIONS -mstack-protector-guard=tls -mstack-protector-guard-reg=r13
    -mstack-protector-guard-offset=${HI_CPU_GUARD_FROM_THREAD_POINTER})
