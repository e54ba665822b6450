// Built with the release start code: prints, as main finds them, the stack protector's guard where
// the compiled code reads it and the kernel's random bytes for the process (AT_RANDOM, from
// /proc/self/auxv), each as hexadecimal bytes in memory order:
//   guard 00 1f 2e ... random 9a 1f 2e ...

#include <linux/auxvec.h>
#include <linux/fcntl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/linux/syscall.hpp"
#include "platform/output.hpp"

namespace {

using Word = std::uintptr_t;

// The auxiliary vector, as pairs of words, up to its end.
std::array<Word, 128> auxiliaryVector() {
    namespace kernel = platform::kernel;
    std::array<Word, 128> entries{};
    const long file = kernel::systemCall(__NR_openat, AT_FDCWD, kernel::argument("/proc/self/auxv"), O_RDONLY);
    if (kernel::failed(file)) {
        return entries;
    }
    std::size_t filled = 0;
    const std::size_t capacity = sizeof entries - sizeof(Word) * 2;  // always ends in an AT_NULL pair
    for (long got = 1; got > 0 && filled < capacity; filled += static_cast<std::size_t>(got)) {
        got = kernel::systemCall(__NR_read, file, kernel::argument(reinterpret_cast<char*>(entries.data()) + filled),
                                 static_cast<long>(capacity - filled));
        if (got < 0) {
            break;
        }
    }
    kernel::systemCall(__NR_close, file);
    return entries;
}

// `bytes` as hexadecimal pairs separated by spaces, into `out`, which has room for three a byte.
platform::Text hex(const unsigned char* bytes, std::size_t count, char* out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        out[i * 3] = digits[bytes[i] >> 4];
        out[i * 3 + 1] = digits[bytes[i] & 0xF];
        out[i * 3 + 2] = ' ';
    }
    return {out, count * 3 - 1};
}

}  // namespace

int main() {
    const Word guard = platform::kernel::cpu::stackGuard();
    std::array<unsigned char, sizeof(Word)> guardBytes{};
    std::memcpy(guardBytes.data(), &guard, sizeof guard);

    std::array<unsigned char, sizeof(Word)> randomBytes{};
    const auto entries = auxiliaryVector();
    for (std::size_t i = 0; i + 1 < entries.size() && entries[i] != AT_NULL; i += 2) {
        if (entries[i] == AT_RANDOM) {
            std::memcpy(randomBytes.data(), reinterpret_cast<const void*>(entries[i + 1]),
                        randomBytes.size());  // NOLINT(performance-no-int-to-ptr)
        }
    }

    std::array<char, sizeof(Word) * 3> guardText{};
    std::array<char, sizeof(Word) * 3> randomText{};
    static_cast<void>(platform::printLine(platform::standardOutput(), "guard ",
                                          hex(guardBytes.data(), guardBytes.size(), guardText.data()), " random ",
                                          hex(randomBytes.data(), randomBytes.size(), randomText.data())));
}
