#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "platform/text.hpp"

namespace platform {

// A stream the process already has: a file descriptor on POSIX, a HANDLE on Windows.
struct OutputStream {
    std::intptr_t native;
};

[[nodiscard]] OutputStream standardOutput();
[[nodiscard]] OutputStream standardError();

// `error` is 0, or the operating system's own number for what went wrong: errno on POSIX, the
// GetLastError() code on Windows. (std::error_code would drag in the C++ runtime's exception
// machinery, which allocates at start-up.)
struct WriteResult {
    std::size_t bytesWritten = 0;
    int error = 0;
};

// Integers print in decimal; characters and bools are left out so that they cannot pass for numbers.
template <typename T>
concept PrintableInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// The plain text form of one value handed to printLine: a text is its bytes unchanged.
class PlainText {
public:
    // NOLINTNEXTLINE(google-explicit-constructor): printLine converts each of its arguments.
    PlainText(Text text) : text_(text) {}

    template <PrintableInteger Integer>
    // NOLINTNEXTLINE(google-explicit-constructor)
    PlainText(Integer value) {
        // Every integer type goes through one of two formatters, so that each is in the binary once.
        if constexpr (std::is_signed_v<Integer>) {
            formatDecimal(static_cast<std::int64_t>(value));
        } else {
            formatDecimal(static_cast<std::uint64_t>(value));
        }
    }

    [[nodiscard]] Text text() const { return digitCount_ == 0 ? text_ : Text(digits_.data(), digitCount_); }

private:
    void formatDecimal(std::int64_t value);
    void formatDecimal(std::uint64_t value);

    Text text_;
    std::array<char, 24> digits_{};  // room for any 64-bit integer with its sign
    std::size_t digitCount_ = 0;
};

// Writes the values' plain text forms and a line end, the single byte 0A, as one write.
[[nodiscard]] WriteResult writeLine(OutputStream stream, std::span<const PlainText> values);

template <typename... Values>
[[nodiscard]] WriteResult printLine(OutputStream stream, const Values&... values) {
    const std::array<PlainText, sizeof...(Values)> forms{PlainText(values)...};
    return writeLine(stream, forms);
}

// The operating system's side: all of `bytes` to `stream`, as one write where the stream takes it whole.
[[nodiscard]] WriteResult writeBytes(OutputStream stream, Text bytes);

// The operating system's error number for memory that could not be had.
[[nodiscard]] int outOfMemoryError();

}  // namespace platform
