#pragma once

// What the kernel's interface is on most CPUs. Each CPU's cpu.hpp derives its `Abi` from this and
// states where its kernel differs, and which call maps memory: mmap, or mmap2 on the 32-bit ones.

#include <cstddef>

namespace platform::kernel {

struct CommonAbi {
    static constexpr std::size_t signalCount = 64;        // bits in the kernel's signal set
    static constexpr int fileTooLargeSignal = 25;         // SIGXFSZ
    static constexpr int blockSignals = 0;                // SIG_BLOCK, for rt_sigprocmask
    static constexpr bool mapTakesArgumentBlock = false;  // rather than six arguments in registers
    static constexpr std::size_t mapOffsetUnit = 1;       // bytes in a unit of the map call's offset
    // The entry of the relocations that the start code applies itself, and their kind (the table of
    // architectures names it, as HI_RELATIVE_RELOCATION), where the compiler leaves some
    // (relocations.hpp); none on most CPUs.
    using RelocationEntry = void;
    static constexpr unsigned relativeRelocation = 0;
};

}  // namespace platform::kernel
