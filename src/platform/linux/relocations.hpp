#pragma once

// A program built without a C runtime is started by the kernel alone, and nothing applies a
// relocation left in it. The build fails on any (cmake/CheckNoRelocations.cmake) but the one kind
// that an architecture's row of cmake/linux-architectures.txt lets through, where its compiler
// leaves some that the code cannot avoid: relative ones, "add the address the program was loaded
// at", which the start code applies here before anything reads what they set. The CPU's `Abi` names
// the table's entry: Elf32_Rel, the addend in place (32-bit Arm), or Elf64_Rela, the addend in the
// entry (IBM Z).

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/linux/abi.hpp"

namespace platform::kernel {
using DynamicEntry = std::conditional_t<sizeof(std::uintptr_t) == 8, Elf64_Dyn, Elf32_Dyn>;
}  // namespace platform::kernel

extern "C" {
// Where the program was loaded (its ELF header), and its dynamic section, both from the linker.
// Hidden, so that they are reached relative to the code.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name
extern const unsigned char __ehdr_start __attribute__((visibility("hidden")));
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name
extern const platform::kernel::DynamicEntry _DYNAMIC[] __attribute__((visibility("hidden")));
}

namespace platform::kernel {

// Applies the relative relocations of the kind `Abi::relativeRelocation`; nothing where the CPU
// has none to apply.
template <typename Abi>
inline void applyRelativeRelocations() {
    using Entry = typename Abi::RelocationEntry;
    if constexpr (!std::is_void_v<Entry>) {
        constexpr bool withAddend = requires(const Entry& entry) { entry.r_addend; };
        constexpr auto tableTag = withAddend ? DT_RELA : DT_REL;
        constexpr auto sizeTag = withAddend ? DT_RELASZ : DT_RELSZ;
        // The type is the low byte of the info word on 32-bit CPUs, its low half on 64-bit ones.
        constexpr std::uintptr_t typeMask = sizeof(std::uintptr_t) == 8 ? 0xffffffffU : 0xffU;
        const auto base = reinterpret_cast<std::uintptr_t>(&__ehdr_start);
        std::uintptr_t table = 0;
        std::size_t tableSize = 0;
        for (const DynamicEntry* entry = _DYNAMIC; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == tableTag) {
                table = base + entry->d_un.d_ptr;
            } else if (entry->d_tag == sizeTag) {
                tableSize = static_cast<std::size_t>(entry->d_un.d_val);
            }
        }
        const auto* relocations = reinterpret_cast<const Entry*>(table);  // NOLINT(performance-no-int-to-ptr)
        for (std::size_t i = 0; i < tableSize / sizeof(Entry); ++i) {
            const Entry& relocation = relocations[i];
            if ((relocation.r_info & typeMask) != Abi::relativeRelocation) {
                continue;
            }
            // NOLINTNEXTLINE(performance-no-int-to-ptr): an address the table gives as a number
            auto* target = reinterpret_cast<std::uintptr_t*>(base + relocation.r_offset);
            if constexpr (withAddend) {
                *target = base + static_cast<std::uintptr_t>(relocation.r_addend);
            } else {
                *target += base;
            }
        }
    }
}

}  // namespace platform::kernel
