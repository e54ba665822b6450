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

#include "guarded_frame.hpp"
#include "platform/linux/syscall.hpp"

namespace {

using probe::Word;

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

}  // namespace

int main() {
    probe::FrameWords frame{};
    probe::readGuardedFrame(frame);

    Word random = 0;
    const auto entries = auxiliaryVector();
    for (std::size_t i = 0; i + 1 < entries.size() && entries[i] != AT_NULL; i += 2) {
        if (entries[i] == AT_RANDOM) {
            const auto* bytes = reinterpret_cast<const void*>(entries[i + 1]);  // NOLINT(performance-no-int-to-ptr)
            std::memcpy(&random, bytes, sizeof random);
        }
    }

    probe::printReport(frame, std::array{probe::Labelled{"random", random}});
}
