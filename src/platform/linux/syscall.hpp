#pragma once

// The Linux system calls this program makes, entered directly, so that every build makes them the
// same way whether or not a C library is linked. Each returns what the kernel returns: a result,
// or minus an error number in [-4095, -1]. The numbers come from this CPU's <asm/unistd.h>; how
// the CPU enters the kernel comes from its own cpu.hpp, which the build picks.

#include <asm/unistd.h>
#include <linux/mman.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "cpu.hpp"

namespace platform::kernel {

using cpu::systemCall;

template <typename Pointer>
long argument(Pointer* pointer) {
    return static_cast<long>(reinterpret_cast<std::uintptr_t>(pointer));  // NOLINT(performance-no-int-to-ptr)
}

inline bool failed(long result) { return result < 0 && result >= -4095; }

inline long write(int descriptor, const void* bytes, std::size_t count) {
    return systemCall(__NR_write, descriptor, argument(bytes), static_cast<long>(count));
}

// Signals that the kernel raises for a write it refuses: SIGPIPE for a pipe or socket with no
// reader, SIGXFSZ for a file past the size limit. Both end the process by default.
constexpr int brokenPipeSignal = 13;  // SIGPIPE, on every CPU

// The kernel's own signal set: signal n is bit n - 1, counted through an array of longs.
using SignalSet = std::array<unsigned long, cpu::Abi::signalCount / (sizeof(unsigned long) * CHAR_BIT)>;

constexpr SignalSet signalSetOf(std::initializer_list<int> signals) {
    constexpr std::size_t bitsPerWord = sizeof(unsigned long) * CHAR_BIT;
    SignalSet set{};
    for (const int signal : signals) {
        const auto bit = static_cast<std::size_t>(signal - 1);
        set.at(bit / bitsPerWord) |= 1UL << (bit % bitsPerWord);
    }
    return set;
}

// Blocks the signals of a refused write, so that the write fails with EPIPE or EFBIG instead of
// ending the process. A blocked signal stays pending and goes with the process when it exits.
// One call does it for both, where ignoring them would take one call each.
inline long blockRefusedWriteSignals() {
    // On the stack: a static in an inline function is a weak object, reached through a relocation.
    const SignalSet refused = signalSetOf({brokenPipeSignal, cpu::Abi::fileTooLargeSignal});
    return systemCall(__NR_rt_sigprocmask, cpu::Abi::blockSignals, argument(&refused), 0, sizeof refused);
}

// Maps `bytes` of `descriptor` from `offset`, a multiple of the page size: the one call here with
// six arguments. The 32-bit CPUs' mmap2 counts its offset in units of 4096 bytes.
inline long map(std::size_t bytes, int protection, int flags, int descriptor, std::size_t offset) {
    const long arguments[] = {0,          static_cast<long>(bytes),
                              protection, flags,
                              descriptor, static_cast<long>(offset / cpu::Abi::mapOffsetUnit)};
    if constexpr (cpu::Abi::mapTakesArgumentBlock) {
        return systemCall(cpu::Abi::mapCall, argument(arguments));
    }
    return systemCall(cpu::Abi::mapCall, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                      arguments[5]);
}

// Fresh zeroed pages of this process's own, readable and writable.
inline long mapAnonymous(std::size_t bytes) {
    return map(bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

inline long unmap(void* pages, std::size_t bytes) {
    return systemCall(__NR_munmap, argument(pages), static_cast<long>(bytes));
}

[[noreturn]] inline void exitGroup(int status) {
    systemCall(__NR_exit_group, status);
    __builtin_unreachable();
}

}  // namespace platform::kernel
