// Control Flow Guard's pointers on x86-64, where clang calls a function through a pointer by way of
// the dispatch pointer, the target in rax. They start at stand-ins that let every call through;
// where Windows enforces the guard, its loader aims them at its own checks. Read-only once
// loaded (where MSVC puts them too, by way of .00cfg).
    .section .rdata,"dr"
    .globl __guard_check_icall_fptr, __guard_dispatch_icall_fptr
    .p2align 3
__guard_check_icall_fptr:
    .quad hiGuardCheckNothing
__guard_dispatch_icall_fptr:
    .quad hiGuardDispatchUnchecked

    .text
hiGuardCheckNothing:
    ret
hiGuardDispatchUnchecked:
    jmp *%rax
