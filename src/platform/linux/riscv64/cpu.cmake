# RISC-V 64's own build options, read by cmake/BuildOptions.cmake.
set(HI_CPU_COMPILE_OPTIONS)
# Without a C runtime the guard is read through the thread pointer (at the table's offset), which
# the start code points at a block of its own: a global guard would be reached through the GOT, a
# relocation that nothing applies here.
set(HI_CPU_NO_RUNTIME_OPTIONS -mstack-protector-guard=tls -mstack-protector-guard-reg=tp
    -mstack-protector-guard-offset=${HI_CPU_GUARD_FROM_THREAD_POINTER})
