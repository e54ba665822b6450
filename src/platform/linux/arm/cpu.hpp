#pragma once

// 32-bit Arm (EABI; armel and armhf alike): how this CPU enters the kernel, and how the kernel
// enters a program with no C runtime. The one place in the Linux platform layer that is this CPU's
// own; the build picks it.

#include <elf.h>

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"
#include "platform/linux/global_guard.hpp"

namespace platform::kernel::cpu {

// The old mmap took its arguments in a block, and EABI kernels leave it out; mmap2 takes them in
// registers. GCC reaches the stack protector's guard through the GOT here, whatever the guard's
// visibility, and a GOT entry holds an address, which only a relocation can set in a program loaded
// at a random address: the start code applies those (relocations.hpp; the table of architectures
// lets them through).
struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap2;
    static constexpr std::size_t mapOffsetUnit = 4096;
    using RelocationEntry = Elf32_Rel;
    static constexpr unsigned relativeRelocation = HI_RELATIVE_RELOCATION;
};

// `svc #0`: the number in r7, arguments in r0 to r5, the result back in r0, minus an error number
// on failure. In Thumb code that keeps a frame pointer (a debug or sanitized build) r7 is that
// pointer, which an asm statement may neither take as an operand nor clobber: the number comes in
// r6, and r7 is kept in ip (free for any call to clobber) while the kernel has it.
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    register long r6 asm("r6") = number;
    register long r0 asm("r0") = first;
    register long r1 asm("r1") = second;
    register long r2 asm("r2") = third;
    register long r3 asm("r3") = fourth;
    register long r4 asm("r4") = fifth;
    register long r5 asm("r5") = sixth;
    asm volatile(
        "mov ip, r7\n"
        "mov r7, r6\n"
        "svc #0\n"
        "mov r7, ip\n"
        : "+r"(r0)
        : "r"(r6), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
        : "ip", "memory", "cc");
    return r0;
}

}  // namespace platform::kernel::cpu

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers and the auxiliary vector. The same
// instructions assemble as Arm and as Thumb-2 code, whichever the compiler is making. Zero frame
// pointers (r11 for Arm code, r7 for Thumb) and link register end backtraces here; the stack is
// kept 8-byte aligned, as the ABI wants.
#define HI_DEFINE_PROCESS_ENTRY(function) \
    asm(".text\n"                         \
        ".globl _start\n"                 \
        ".type _start, %function\n"       \
        "_start:\n"                       \
        "mov r0, sp\n"                    \
        "bic ip, r0, #7\n"                \
        "mov sp, ip\n"                    \
        "mov r11, #0\n"                   \
        "mov r7, #0\n"                    \
        "mov lr, #0\n"                    \
        "bl " #function                   \
        "\n"                              \
        "udf #0\n"                        \
        ".size _start, . - _start\n")
