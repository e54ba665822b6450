// Process start for the build without a C runtime. Nothing here needs a relocation: it applies
// those that the CPU's compiler leaves in a program, where it leaves any, before anything else.

#include <linux/auxvec.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "cpu.hpp"
#include "platform/linux/relocations.hpp"
#include "platform/process.hpp"

extern "C" {
// The stack protector's guard, for the CPUs that read it as a global (cpu.hpp): seeded below from
// the kernel's random bytes before main runs.
std::uintptr_t __stack_chk_guard = 0;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// Set up before main runs, so it cannot itself carry the canary that it sets.
[[noreturn]] __attribute__((no_stack_protector, visibility("hidden"), used)) void startProcess(
    const std::uintptr_t* stack);
}

HI_DEFINE_PROCESS_ENTRY(startProcess);

namespace {

// The 16 random bytes the kernel gives every process, or null when it gave none.
const unsigned char* kernelRandomBytes(const std::uintptr_t* stack) {
    const std::uintptr_t argumentCount = stack[0];
    const std::uintptr_t* environment = stack + 1 + argumentCount + 1;
    while (*environment != 0) {
        ++environment;
    }
    for (const std::uintptr_t* entry = environment + 1; entry[0] != AT_NULL; entry += 2) {
        if (entry[0] == AT_RANDOM) {
            return reinterpret_cast<const unsigned char*>(entry[1]);  // NOLINT(performance-no-int-to-ptr)
        }
    }
    return nullptr;
}

}  // namespace

void startProcess(const std::uintptr_t* stack) {
    platform::kernel::applyRelativeRelocations<platform::kernel::cpu::Abi>();
    const unsigned char* random = kernelRandomBytes(stack);
    if (random == nullptr) {
        platform::fatal("the kernel gave no random bytes for the stack protector");
    }
    // A zero byte first, as the C library does it, on either byte order: a string overflow cannot
    // write the canary back, and a string read stops before giving it away.
    std::array<unsigned char, sizeof(std::uintptr_t)> guardBytes{};
    std::memcpy(guardBytes.data() + 1, random + 1, guardBytes.size() - 1);
    std::uintptr_t guard = 0;
    std::memcpy(&guard, guardBytes.data(), sizeof guard);
    platform::kernel::cpu::installStackGuard(guard);
    platform::exitProcess(platform::programMain());
}
