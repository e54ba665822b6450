#pragma once

// POWER, 64-bit little-endian (ELFv2): how this CPU enters the kernel, and how the kernel enters a
// program with no C runtime. The one place in the Linux platform layer that is this CPU's own; the
// build picks it.

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"

namespace platform::kernel::cpu {

struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap;
};

// `sc`: the number in r0, arguments in r3 to r8, the result back in r3. The kernel reports a
// failure by setting the summary-overflow bit of cr0, with a positive error number in r3, which
// is negated here to match the other CPUs. r0 and r3 to r12, cr0, ctr and xer do not survive.
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    register long r0 asm("r0") = number;
    register long r3 asm("r3") = first;
    register long r4 asm("r4") = second;
    register long r5 asm("r5") = third;
    register long r6 asm("r6") = fourth;
    register long r7 asm("r7") = fifth;
    register long r8 asm("r8") = sixth;
    asm volatile(
        "sc\n"
        "bns+ 1f\n"
        "neg %1, %1\n"
        "1:\n"
        : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8)
        :
        : "memory", "cr0", "r9", "r10", "r11", "r12", "xer", "ctr");
    return r3;
}

// Points the thread pointer, which the stack protector's guard hangs off (the table of
// architectures says how far): r13, an ordinary register that the compiler leaves alone.
inline void setThreadPointer(std::uintptr_t pointer) { asm volatile("mr 13, %0" : : "r"(pointer) : "memory"); }

}  // namespace platform::kernel::cpu

#include "platform/linux/thread_block.hpp"

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers and the auxiliary vector. The kernel
// enters with r12 at _start, from which the TOC pointer (r2) follows; the ABI wants the stack
// 16-byte aligned with a back-chained frame, whose zero back chain ends backtraces here.
#define HI_DEFINE_PROCESS_ENTRY(function)  \
    HI_DEFINE_THREAD_BLOCK;                \
    asm(".text\n"                          \
        ".globl _start\n"                  \
        ".type _start, @function\n"        \
        "_start:\n"                        \
        "addis 2, 12, .TOC. - _start@ha\n" \
        "addi 2, 2, .TOC. - _start@l\n"    \
        ".localentry _start, . - _start\n" \
        "mr 3, 1\n"                        \
        "clrrdi 1, 1, 4\n"                 \
        "li 0, 0\n"                        \
        "stdu 0, -32(1)\n"                 \
        "bl " #function                    \
        "\n"                               \
        "nop\n"                            \
        "trap\n"                           \
        ".size _start, . - _start\n")
