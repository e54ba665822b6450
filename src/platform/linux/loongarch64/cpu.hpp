#pragma once

// LoongArch 64: how this CPU enters the kernel, and how the kernel enters a program with no C
// runtime. The one place in the Linux platform layer that is this CPU's own; the build picks it.

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"
#include "platform/linux/global_guard.hpp"

namespace platform::kernel::cpu {

struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap;
};

// `syscall 0`: the number in a7, arguments in a0 to a5, the result back in a0, minus an error
// number on failure. The kernel may overwrite the temporaries t0 to t8.
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    register long a7 asm("$a7") = number;
    register long a0 asm("$a0") = first;
    register long a1 asm("$a1") = second;
    register long a2 asm("$a2") = third;
    register long a3 asm("$a3") = fourth;
    register long a4 asm("$a4") = fifth;
    register long a5 asm("$a5") = sixth;
    asm volatile("syscall 0"
                 : "+r"(a0)
                 : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4), "r"(a5)
                 : "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7", "$t8", "memory");
    return a0;
}

}  // namespace platform::kernel::cpu

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers and the auxiliary vector. Zero frame
// pointer and return address registers end backtraces here; the stack is kept 16-byte aligned, as
// the ABI wants (bstrins.d clears its low four bits).
#define HI_DEFINE_PROCESS_ENTRY(function) \
    asm(".text\n"                         \
        ".globl _start\n"                 \
        ".type _start, @function\n"       \
        "_start:\n"                       \
        "move $fp, $zero\n"               \
        "move $ra, $zero\n"               \
        "move $a0, $sp\n"                 \
        "bstrins.d $sp, $zero, 3, 0\n"    \
        "bl " #function                   \
        "\n"                              \
        "break 0\n"                       \
        ".size _start, . - _start\n")
