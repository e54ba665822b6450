#pragma once

// AArch64: how this CPU enters the kernel, and how the kernel enters a program with no C runtime.
// The one place in the Linux platform layer that is this CPU's own; the build picks it.

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"

namespace platform::kernel::cpu {

struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap;
};

// `svc #0`: the number in x8, arguments in x0 to x5, the result back in x0, minus an error number
// on failure.
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = first;
    register long x1 asm("x1") = second;
    register long x2 asm("x2") = third;
    register long x3 asm("x3") = fourth;
    register long x4 asm("x4") = fifth;
    register long x5 asm("x5") = sixth;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory", "cc");
    return x0;
}

// Points the thread pointer, tpidr_el0, which the stack protector's guard hangs off (the table of
// architectures says how far).
inline void setThreadPointer(std::uintptr_t pointer) { asm volatile("msr tpidr_el0, %0" : : "r"(pointer) : "memory"); }

}  // namespace platform::kernel::cpu

#include "platform/linux/thread_block.hpp"

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers and the auxiliary vector. Zero frame
// and link registers end backtraces here; the stack is kept 16-byte aligned, as the ABI wants.
#define HI_DEFINE_PROCESS_ENTRY(function) \
    HI_DEFINE_THREAD_BLOCK;               \
    asm(".text\n"                         \
        ".globl _start\n"                 \
        ".type _start, %function\n"       \
        "_start:\n"                       \
        "mov x29, #0\n"                   \
        "mov x30, #0\n"                   \
        "mov x0, sp\n"                    \
        "and sp, x0, #-16\n"              \
        "bl " #function                   \
        "\n"                              \
        "brk #0\n"                        \
        ".size _start, . - _start\n")
