# AArch64's own build options, read by cmake/BuildOptions.cmake.
# Control-flow protection: BTI landing pads and return-address signing.
set(HI_CPU_COMPILE_OPTIONS -mbranch-protection=standard)
# Without a C runtime the guard is read through the thread pointer (at the table's offset), which
# the start code points at a block of its own: a global guard would be reached through the GOT, a
# relocation that nothing applies here.
set(HI_CPU_NO_RUNTIME_OPTIONS -mstack-protector-guard=sysreg -mstack-protector-guard-reg=tpidr_el0
    -mstack-protector-guard-offset=${HI_CPU_GUARD_FROM_THREAD_POINTER})
