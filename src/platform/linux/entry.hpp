#pragma once

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers (each list ending in a null) and the
// auxiliary vector. The ABI wants the stack 16-byte aligned at a call; the kernel only promises
// that for the initial stack pointer. A zero frame pointer ends backtraces here.
#define HI_DEFINE_PROCESS_ENTRY(function) \
    asm(".text\n"                         \
        ".globl _start\n"                 \
        ".type _start, @function\n"       \
        "_start:\n"                       \
        "endbr64\n"                       \
        "xor %ebp, %ebp\n"                \
        "mov %rsp, %rdi\n"                \
        "and $-16, %rsp\n"                \
        "call " #function                 \
        "\n"                              \
        "hlt\n"                           \
        ".size _start, . - _start\n")
