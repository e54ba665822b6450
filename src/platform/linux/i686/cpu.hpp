#pragma once

// x86, 32-bit: how this CPU enters the kernel, and how the kernel enters a program with no C
// runtime. The one place in the Linux platform layer that is this CPU's own; the build picks it.

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"
#include "platform/linux/global_guard.hpp"

namespace platform::kernel::cpu {

// mmap here is the old call that takes its arguments in a block; mmap2 takes them in registers.
struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap2;
    static constexpr std::size_t mapOffsetUnit = 4096;
};

// `int $0x80`: the number in eax, arguments in ebx, ecx, edx, esi, edi and ebp, the result back in
// eax, minus an error number on failure. ebp may be the frame pointer, so the sixth argument goes
// through the stack into it and ebp is restored after. That leaves no register spare for reaching
// the sixth argument: AddressSanitizer, which would move it into a frame of its own reached
// through one, is kept out of this function.
[[gnu::no_sanitize_address]] inline long systemCall(long number, long first = 0, long second = 0, long third = 0,
                                                    long fourth = 0, long fifth = 0, long sixth = 0) {
    long result = number;
    asm volatile(
        "pushl %[sixth]\n"
        "pushl %%ebp\n"
        "movl 4(%%esp), %%ebp\n"
        "int $0x80\n"
        "popl %%ebp\n"
        "addl $4, %%esp\n"
        : "+a"(result)
        : "b"(first), "c"(second), "d"(third), "S"(fourth), "D"(fifth), [sixth] "m"(sixth)
        : "memory", "cc");
    return result;
}

}  // namespace platform::kernel::cpu

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers and the auxiliary vector. The ABI
// wants the stack 16-byte aligned at a call, the argument on it; a zero frame pointer ends
// backtraces here.
#define HI_DEFINE_PROCESS_ENTRY(function) \
    asm(".text\n"                         \
        ".globl _start\n"                 \
        ".type _start, @function\n"       \
        "_start:\n"                       \
        "endbr32\n"                       \
        "xor %ebp, %ebp\n"                \
        "mov %esp, %eax\n"                \
        "and $-16, %esp\n"                \
        "sub $12, %esp\n"                 \
        "push %eax\n"                     \
        "call " #function                 \
        "\n"                              \
        "hlt\n"                           \
        ".size _start, . - _start\n")
