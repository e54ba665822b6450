// Built with the release start code: prints, as main finds them, the words around a buffer in a
// frame that the stack protector guards, and the kernel's random bytes for the process (AT_RANDOM,
// from /proc/self/auxv), each word as hexadecimal bytes in memory order:
//   frame 0000000000000000 001f2e3d4c5b6a79 ... random 9a1f2e3d4c5b6a79
// The canary among the frame's words is what the compiled code compares against, wherever this
// CPU reads its guard from: the probe does not ask the platform layer where that is.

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

// Enough on either side of the buffer for every CPU's frame layout, and few enough that the
// window stays clear of the start code's frame, where the guard was computed.
constexpr std::size_t wordsEachSide = 16;
using FrameWords = std::array<Word, wordsEachSide * 2>;

// The words around a local array, which makes the stack protector guard this frame (-strong).
// Called before main has put anything of its own on the stack.
[[gnu::noinline]] void readGuardedFrame(FrameWords& words) {
    std::array<unsigned char, 8> buffer{};
    const unsigned char* around = buffer.data();
    // The buffer stays in this frame, and the compiler cannot tell which memory is read below.
    asm volatile("" : "+r"(around) : : "memory");
    const Word start = (reinterpret_cast<Word>(around) & ~Word{sizeof(Word) - 1}) - wordsEachSide * sizeof(Word);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto* word = reinterpret_cast<const volatile Word*>(start + i * sizeof(Word));  // NOLINT
        words[i] = *word;
    }
}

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

// One word as hexadecimal bytes in memory order, then a space, into `out`.
char* hex(Word word, char* out) {
    static constexpr char digits[] = "0123456789abcdef";
    std::array<unsigned char, sizeof(Word)> bytes{};
    std::memcpy(bytes.data(), &word, sizeof word);
    for (const unsigned char byte : bytes) {
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 0xF];
    }
    *out++ = ' ';
    return out;
}

}  // namespace

int main() {
    FrameWords frame{};
    readGuardedFrame(frame);

    Word random = 0;
    const auto entries = auxiliaryVector();
    for (std::size_t i = 0; i + 1 < entries.size() && entries[i] != AT_NULL; i += 2) {
        if (entries[i] == AT_RANDOM) {
            const auto* bytes = reinterpret_cast<const void*>(entries[i + 1]);  // NOLINT(performance-no-int-to-ptr)
            std::memcpy(&random, bytes, sizeof random);
        }
    }

    std::array<char, (FrameWords{}.size() + 1) * (sizeof(Word) * 2 + 1)> text{};
    char* end = text.data();
    for (const Word word : frame) {
        end = hex(word, end);
    }
    const platform::Text frameText(text.data(), static_cast<std::size_t>(end - text.data()));
    end = hex(random, end);
    const platform::Text randomText(frameText.end(), static_cast<std::size_t>(end - frameText.end()));
    static_cast<void>(platform::printLine(platform::standardOutput(), "frame ", frameText, "random ", randomText));
}
