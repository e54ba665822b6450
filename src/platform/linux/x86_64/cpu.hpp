#pragma once

// x86-64: how this CPU enters the kernel, and how the kernel enters a program with no C runtime.
// The one place in the Linux platform layer that is this CPU's own; the build picks it.

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"
#include "platform/linux/global_guard.hpp"

namespace platform::kernel::cpu {

struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap;
};

// The `syscall` instruction: the number in rax, arguments in rdi, rsi, rdx, r10, r8 and r9, the
// result back in rax, minus an error number on failure. It overwrites rcx and r11.
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    // r10, r8 and r9 have no constraint letters.
    register long r10 asm("r10") = fourth;
    register long r8 asm("r8") = fifth;
    register long r9 asm("r9") = sixth;
    long result = number;
    asm volatile("syscall"
                 : "+a"(result)
                 : "D"(first), "S"(second), "d"(third), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result;
}

}  // namespace platform::kernel::cpu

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
