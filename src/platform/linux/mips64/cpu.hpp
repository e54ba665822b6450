#pragma once

// MIPS64, n64 ABI (mips64el): how this CPU enters the kernel, and how the kernel enters a program
// with no C runtime. The one place in the Linux platform layer that is this CPU's own; the build
// picks it.

#include <asm/unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/abi.hpp"
#include "platform/linux/global_guard.hpp"

namespace platform::kernel::cpu {

// MIPS numbers its signals and their operations its own way, and its kernel's signal set has 128.
struct Abi : CommonAbi {
    static constexpr long mapCall = __NR_mmap;
    static constexpr std::size_t signalCount = 128;
    static constexpr int fileTooLargeSignal = 31;  // SIGXFSZ
    static constexpr int blockSignals = 1;         // SIG_BLOCK
};

// `syscall`: the number in v0, arguments in a0 to a5, the result back in v0. The kernel reports a
// failure in a3, with a positive error number in v0, which is negated here to match the other
// CPUs. The temporaries, at, v1, hi and lo do not survive.
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    register long v0 asm("$2") = number;
    register long a0 asm("$4") = first;
    register long a1 asm("$5") = second;
    register long a2 asm("$6") = third;
    register long a3 asm("$7") = fourth;
    register long a4 asm("$8") = fifth;
    register long a5 asm("$9") = sixth;
    asm volatile("syscall"
                 : "+r"(v0), "+r"(a3)
                 : "r"(a0), "r"(a1), "r"(a2), "r"(a4), "r"(a5)
                 : "memory", "$1", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo");
    return a3 != 0 ? -v0 : v0;
}

}  // namespace platform::kernel::cpu

// Defines _start, where the kernel enters a program built without a C runtime. It calls
// `function` (extern "C", [[noreturn]]) with the stack pointer the kernel started it with, which
// points at argc, then the argument and environment pointers and the auxiliary vector.
//
// Position-independent MIPS code reaches every function and every object through the GOT, whose
// local entries hold link-time addresses for a loader to move by wherever the kernel put the
// program. There is no loader, so this does it first, in code that needs no GOT: it finds the
// global pointer from its own address, the load displacement from its own link-time address (in
// the GOT, not yet moved), and the number of local entries in the dynamic section
// (DT_MIPS_LOCAL_GOTNO), and moves them as a loader would (from the second entry when the first
// two are reserved, as the GNU linker marks with the top bit of the second). Then it calls
// `function` as the ABI has it: through t9, with the stack 16-byte aligned, and zero frame and
// return registers to end backtraces.
#define HI_DEFINE_PROCESS_ENTRY(function)                                   \
    asm(".text\n"                                                           \
        ".globl _start\n"                                                   \
        ".type _start, @function\n"                                         \
        "_start:\n"                                                         \
        ".set push\n"                                                       \
        ".set noreorder\n"                                                  \
        "bal 1f\n"                                                          \
        "move $4, $sp\n"                                                    \
        "1:\n"                                                              \
        "lui $gp, %hi(%neg(%gp_rel(1b)))\n"                                 \
        "daddiu $gp, $gp, %lo(%neg(%gp_rel(1b)))\n"                         \
        "daddu $gp, $gp, $ra\n"                                             \
        "ld $8, %got_page(1b)($gp)\n"                                       \
        "daddiu $8, $8, %got_ofst(1b)\n"                                    \
        "dsubu $8, $ra, $8\n" /* $8: the load displacement */               \
        "ld $9, %got_page(_DYNAMIC)($gp)\n"                                 \
        "daddiu $9, $9, %got_ofst(_DYNAMIC)\n"                              \
        "daddu $9, $9, $8\n"   /* $9: the dynamic section */                \
        "li $10, 0x7000000a\n" /* DT_MIPS_LOCAL_GOTNO */                    \
        "2:\n"                                                              \
        "ld $11, 0($9)\n"                                                   \
        "beqz $11, 9f\n" /* DT_NULL: no local entries to move */            \
        "nop\n"                                                             \
        "bne $11, $10, 2b\n"                                                \
        "daddiu $9, $9, 16\n"                                               \
        "ld $11, -8($9)\n"           /* $11: the number of local entries */ \
        "daddiu $12, $gp, -0x7ff0\n" /* $12: the GOT */                     \
        "dsll $11, $11, 3\n"                                                \
        "daddu $11, $12, $11\n" /* $11: the end of the local entries */     \
        "ld $13, 8($12)\n"                                                  \
        "bltz $13, 3f\n"                                                    \
        "daddiu $12, $12, 16\n" /* the first two entries are reserved */    \
        "daddiu $12, $12, -8\n" /* only the first is */                     \
        "3:\n"                                                              \
        "sltu $13, $12, $11\n"                                              \
        "beqz $13, 9f\n"                                                    \
        "nop\n"                                                             \
        "ld $13, 0($12)\n"                                                  \
        "daddu $13, $13, $8\n"                                              \
        "sd $13, 0($12)\n"                                                  \
        "b 3b\n"                                                            \
        "daddiu $12, $12, 8\n"                                              \
        "9:\n"                                                              \
        "ld $25, %got_page(" #function                                      \
        ")($gp)\n"                                                          \
        "daddiu $25, $25, %got_ofst(" #function                             \
        ")\n"                                                               \
        "li $8, -16\n"                                                      \
        "and $sp, $sp, $8\n"                                                \
        "move $fp, $zero\n"                                                 \
        "jalr $25\n"                                                        \
        "move $ra, $zero\n"                                                 \
        "break\n"                                                           \
        ".set pop\n"                                                        \
        ".size _start, . - _start\n")
