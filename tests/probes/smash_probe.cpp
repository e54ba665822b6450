// Built as hi is, with its start code and stack protector: overruns a buffer in a guarded frame,
// as a too-long input would. The compiled check must find the canary changed before the function
// returns and end the run through the platform's handler: the fatal report on standard error,
// status 2, nothing on standard output. A run that returns, or dies of a signal, shows that it
// did not.

#include <array>
#include <cstddef>

namespace {

[[gnu::noinline]] void overrun(std::size_t count) {
    std::array<unsigned char, 16> buffer{};
    unsigned char* bytes = buffer.data();
    // The compiler cannot tell how far the writes below reach, so it keeps them and the check.
    asm volatile("" : "+r"(bytes) : : "memory");
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = 0xA5;  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    }
    asm volatile("" : : "r"(bytes) : "memory");
}

}  // namespace

int main() {
    // Past the buffer by as much again as it holds, and more: over the canary on every CPU's layout.
    overrun(48);
}
