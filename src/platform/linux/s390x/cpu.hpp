#pragma once

// IBM Z (s390x, big-endian): how this CPU enters the kernel, and how the kernel enters a program
// with no C runtime. The one place in the Linux platform layer that is this CPU's own; the build
// picks it.

#include <elf.h>

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"

namespace platform::kernel::cpu {

// mmap here takes its six arguments in a block in memory. GCC 16 copies a constant argument that
// holds an address (a text's size and pointer, passed in memory here) from a constant in .data,
// which a relocation sets: the start code applies those (relocations.hpp; the table of
// architectures lets them through).
struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap;
    static constexpr bool mapTakesArgumentBlock = true;
    using RelocationEntry = Elf64_Rela;
    static constexpr unsigned relativeRelocation = HI_RELATIVE_RELOCATION;
};

// `svc 0`: the number in r1, arguments in r2 to r7, the result back in r2, minus an error number
// on failure.
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    register long r1 asm("1") = number;
    register long r2 asm("2") = first;
    register long r3 asm("3") = second;
    register long r4 asm("4") = third;
    register long r5 asm("5") = fourth;
    register long r6 asm("6") = fifth;
    register long r7 asm("7") = sixth;
    asm volatile("svc 0" : "+d"(r2) : "d"(r1), "d"(r3), "d"(r4), "d"(r5), "d"(r6), "d"(r7) : "memory", "cc");
    return r2;
}

// Points the thread pointer, which the stack protector's guard hangs off (the table of
// architectures says how far): the access registers a0 (its high half) and a1 (its low half).
inline void setThreadPointer(std::uintptr_t pointer) {
    asm volatile(
        "sar %%a1, %0\n"
        "srlg %0, %0, 32\n"
        "sar %%a0, %0\n"
        : "+d"(pointer)
        :
        : "memory");
}

}  // namespace platform::kernel::cpu

#include "platform/linux/thread_block.hpp"

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers and the auxiliary vector. The ABI
// wants a 160-byte frame below the stack pointer at a call; a zero back chain ends backtraces.
#define HI_DEFINE_PROCESS_ENTRY(function) \
    HI_DEFINE_THREAD_BLOCK;               \
    asm(".text\n"                         \
        ".globl _start\n"                 \
        ".type _start, @function\n"       \
        "_start:\n"                       \
        "lgr %r2, %r15\n"                 \
        "aghi %r15, -160\n"               \
        "xc 0(8,%r15), 0(%r15)\n"         \
        "brasl %r14, " #function          \
        "\n"                              \
        "j .\n"                           \
        ".size _start, . - _start\n")
