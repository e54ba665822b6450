#pragma once

// RISC-V 64: how this CPU enters the kernel, and how the kernel enters a program with no C runtime.
// The one place in the Linux platform layer that is this CPU's own; the build picks it.

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"

namespace platform::kernel::cpu {

struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap;
};

// `ecall`: the number in a7, arguments in a0 to a5, the result back in a0, minus an error number
// on failure.
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    register long a7 asm("a7") = number;
    register long a0 asm("a0") = first;
    register long a1 asm("a1") = second;
    register long a2 asm("a2") = third;
    register long a3 asm("a3") = fourth;
    register long a4 asm("a4") = fifth;
    register long a5 asm("a5") = sixth;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4), "r"(a5) : "memory");
    return a0;
}

// Points the thread pointer, tp, which the stack protector's guard hangs off (the table of
// architectures says how far).
inline void setThreadPointer(std::uintptr_t pointer) { asm volatile("mv tp, %0" : : "r"(pointer) : "memory"); }

}  // namespace platform::kernel::cpu

#include "platform/linux/thread_block.hpp"

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers and the auxiliary vector. The global
// pointer is set first, as the linker may relax accesses against it; zero frame and return
// registers end backtraces here; the stack is kept 16-byte aligned, as the ABI wants.
#define HI_DEFINE_PROCESS_ENTRY(function) \
    HI_DEFINE_THREAD_BLOCK;               \
    asm(".text\n"                         \
        ".globl _start\n"                 \
        ".type _start, @function\n"       \
        "_start:\n"                       \
        ".option push\n"                  \
        ".option norelax\n"               \
        "lla gp, __global_pointer$\n"     \
        ".option pop\n"                   \
        "li fp, 0\n"                      \
        "li ra, 0\n"                      \
        "mv a0, sp\n"                     \
        "andi sp, sp, -16\n"              \
        "call " #function                 \
        "\n"                              \
        "unimp\n"                         \
        ".size _start, . - _start\n")
