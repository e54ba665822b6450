// hi: prints the fourth character of a fixed greeting, U+1F469, on a line of its own.

#include <cstddef>

#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace {
// Positions count code points, not bytes: byte 3 of the message is only the first byte of U+1F469.
// The suite rebuilds this file with the position past the end to reach the failed check.
#ifdef HI_TEST_POSITION
constexpr std::size_t position = HI_TEST_POSITION;
#else
constexpr std::size_t position = 3;
#endif
}  // namespace

int main() {
    static constexpr platform::Text message = "Hi 👩 and 👨";

    const auto msgRunes = platform::decodeUtf8<message.size()>(message);
    if (msgRunes.size() <= position) {
        platform::fatal("code point position ", position, " is outside the message (", msgRunes.size(),
                        " code points)");
    }
    const auto line = platform::encodeUtf8(msgRunes[position]);

    // A closed, full or broken standard output is not this program's failure to report.
    static_cast<void>(platform::printLine(platform::standardOutput(), line.text()));
}
