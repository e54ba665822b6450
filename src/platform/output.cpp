#include "platform/output.hpp"

#include <algorithm>

#include "platform/small_buffer.hpp"

namespace platform {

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
