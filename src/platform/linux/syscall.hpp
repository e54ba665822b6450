#pragma once

// The Linux x86-64 system calls this program makes, entered directly with the `syscall`
// instruction, so that every build makes them the same way whether or not a C library is linked.
// Each returns what the kernel returns: a result, or minus an error number in [-4095, -1].

#include <asm/unistd.h>
#include <linux/mman.h>

#include <cstddef>
#include <cstdint>

namespace platform::kernel {

inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0,
                       long sixth = 0) {
    // The kernel takes arguments four to six in r10, r8 and r9, which have no constraint letters.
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
constexpr int brokenPipeSignal = 13;    // SIGPIPE
constexpr int fileTooLargeSignal = 25;  // SIGXFSZ
constexpr int blockSignalsHow = 0;      // SIG_BLOCK
using SignalSet = std::uint64_t;        // the kernel's sigset_t: one bit per signal, signal n at bit n - 1

constexpr SignalSet signalBit(int signal) { return SignalSet{1} << (signal - 1); }

// Blocks the signals of a refused write, so that the write fails with EPIPE or EFBIG instead of
// ending the process. A blocked signal stays pending and goes with the process when it exits.
// One call does it for both, where ignoring them would take one call each.
inline long blockRefusedWriteSignals() {
    const SignalSet refused = signalBit(brokenPipeSignal) | signalBit(fileTooLargeSignal);
    return systemCall(__NR_rt_sigprocmask, blockSignalsHow, argument(&refused), 0, sizeof refused);
}

// Fresh zeroed pages of this process's own, readable and writable.
inline long mapAnonymous(std::size_t bytes) {
    return systemCall(__NR_mmap, 0, static_cast<long>(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                      0);
}

inline long unmap(void* pages, std::size_t bytes) {
    return systemCall(__NR_munmap, argument(pages), static_cast<long>(bytes));
}

[[noreturn]] inline void exitGroup(int status) {
    systemCall(__NR_exit_group, status);
    __builtin_unreachable();
}

}  // namespace platform::kernel
