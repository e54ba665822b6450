#pragma once

// For the CPUs whose stack protector reads a global guard (x86-64 and i386 by choice, cpu.cmake;
// 32-bit Arm and MIPS, where GCC has no other place for it).

#include <cstdint>

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compiler's own name
extern "C" std::uintptr_t __stack_chk_guard;

namespace platform::kernel::cpu {

// Seeds the guard that the stack protector checks, for a build without a C runtime.
inline void installStackGuard(std::uintptr_t guard) { __stack_chk_guard = guard; }

}  // namespace platform::kernel::cpu
