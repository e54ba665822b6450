// Process start for hi.exe, which has no C runtime: Windows enters here (the link names this
// function as the entry), with nothing to set up before main and nothing to tear down after it.

#include <cstdint>

#include "platform/process.hpp"

extern "C" {

// The stack protector's guard. The load configuration names it as the security cookie, and the
// loader replaces the platform's default value it starts with by a new random one in every process,
// before the entry runs.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compiler's own name
std::uintptr_t __stack_chk_guard =
    sizeof(std::uintptr_t) == 8 ? static_cast<std::uintptr_t>(0x00002B992DDFA232U) : std::uintptr_t{0xBB40E64EU};

[[noreturn]] void mainCRTStartup() { platform::exitProcess(platform::programMain()); }

// Windows loads an executable at a random base only when it carries a base-relocation table, and
// the linker writes one only for an absolute address that needs fixing up. Nothing else in hi.exe
// is sure to be such an address, so this pointer is there to be one; the link keeps it.
extern void (*const hiBaseRelocationAnchor)();
void (*const hiBaseRelocationAnchor)() = &mainCRTStartup;

// GCC's Windows targets open main with a call to __main, which runs static constructors where the
// C runtime provides it. This program has none.
void __main() {}  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}
