#include "platform/output.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/small_buffer.hpp"
#include "platform/text.hpp"

namespace platform {

void PlainText::formatDecimal(std::uint64_t value) {
    // Right to left into scratch, then copied after whatever is already there (a sign). A loop
    // this small keeps the binary small, where std::to_chars unrolls into half a kilobyte per
    // integer type.
    std::array<char, 20> reversed{};
    auto next = reversed.end();
    do {
        *--next = static_cast<char>('0' + (value % 10));
        value /= 10;
    } while (value != 0);
    const auto end = std::copy(next, reversed.end(), digits_.begin() + digitCount_);
    digitCount_ = static_cast<std::size_t>(end - digits_.begin());
}

void PlainText::formatDecimal(std::int64_t value) {
    if (value < 0) {
        digits_[digitCount_++] = '-';
    }
    // The magnitude of the most negative value does not fit its own type, but does fit the unsigned one.
    const auto magnitude = static_cast<std::uint64_t>(value);
    formatDecimal(value < 0 ? 0 - magnitude : magnitude);
}

WriteResult writeLine(OutputStream stream, std::span<const PlainText> values) {
    std::size_t length = 1;
    for (const PlainText& value : values) {
        length += value.text().size();
    }

    SmallBuffer<char, 256> line(length);
    char* const start = line.data();
    if (start == nullptr) {
        return {.bytesWritten = 0, .error = outOfMemoryError()};
    }
    char* end = start;
    for (const PlainText& value : values) {
        end = std::copy(value.text().begin(), value.text().end(), end);
    }
    *end = '\n';

    return writeBytes(stream, Text(start, length));
}

}  // namespace platform
