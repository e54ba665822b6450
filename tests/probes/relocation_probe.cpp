// Built with the release start code, for the CPUs whose start code applies relative relocations
// itself (cpu.cmake): prints a text that it reaches only through an address kept in writable
// data, which one such relocation sets as the program starts. Unapplied, that address is the text's
// offset in the file, not where the text was loaded, and the write fails or prints something else.

#include "platform/linux/syscall.hpp"

namespace {

constexpr char text[] = "relocated\n";
// Volatile, so that the compiler reads the address from the data rather than putting the text's
// own, relative to the code, in its place.
const char* volatile where = text;

}  // namespace

int main() {
    const long written = platform::kernel::write(1, where, sizeof text - 1);
    return written == static_cast<long>(sizeof text - 1) ? 0 : 1;
}
