// Control Flow Guard's pointers on ARM64, where clang checks a call through a pointer first by way
// of the check pointer, the target in x15; there is no dispatch. The check starts at a stand-in
// that lets every call through; where Windows enforces the guard, its loader aims it at its own
// check. Read-only once loaded (where MSVC puts them too, by way of .00cfg).
    .section .rdata,"dr"
    .globl __guard_check_icall_fptr, __guard_dispatch_icall_fptr
    .p2align 3
__guard_check_icall_fptr:
    .xword hiGuardCheckNothing
__guard_dispatch_icall_fptr:
    .xword 0

    .text
hiGuardCheckNothing:
    ret
