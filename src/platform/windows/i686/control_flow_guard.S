// Control Flow Guard's pointers on 32-bit x86, where clang checks a call through a pointer first by
// way of the check pointer, the target in ecx; there is no dispatch. The check starts at a stand-in
// that lets every call through; where Windows enforces the guard, its loader aims it at its own
// check. Read-only once loaded (where MSVC puts them too, by way of .00cfg).
    .section .rdata,"dr"
    .globl ___guard_check_icall_fptr, ___guard_dispatch_icall_fptr
    .p2align 2
___guard_check_icall_fptr:
    .long hiGuardCheckNothing
___guard_dispatch_icall_fptr:
    .long 0

    .text
hiGuardCheckNothing:
    ret
