#pragma once

// For the CPUs whose stack protector reads its guard at a fixed distance from the thread pointer
// (arm64, ppc64el, riscv64, s390x). Without a C runtime nobody sets up a thread block, so the start
// code points the thread pointer at one of its own, where the guard lies at the distance that the
// architecture's row of cmake/linux-architectures.txt states once, for the compiler and, as
// HI_GUARD_FROM_THREAD_POINTER, for this code. A program may set its own thread pointer on each of
// these CPUs, with no system call. The CPU's cpu.hpp includes this after it has defined
// `setThreadPointer`.

#include <cstdint>

// The block: the guard is its first word. Hidden, so that it is reached relative to the code, with
// no relocation; defined once, with the process entry (HI_DEFINE_THREAD_BLOCK).
extern "C" __attribute__((visibility("hidden"))) std::uintptr_t hiThreadBlock[2];
#define HI_DEFINE_THREAD_BLOCK std::uintptr_t hiThreadBlock[2] = {}

namespace platform::kernel::cpu {

// Signed in the table (POWER's guard lies below the thread pointer); wraps as the CPU adds it.
constexpr auto guardFromThreadPointer = static_cast<std::uintptr_t>(HI_GUARD_FROM_THREAD_POINTER);

// Seeds the guard that the stack protector checks, for a build without a C runtime.
inline void installStackGuard(std::uintptr_t guard) {
    hiThreadBlock[0] = guard;
    setThreadPointer(reinterpret_cast<std::uintptr_t>(hiThreadBlock) - guardFromThreadPointer);
}

}  // namespace platform::kernel::cpu
