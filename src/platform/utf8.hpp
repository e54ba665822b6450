#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <utf8/core.h>
#include <utf8/unchecked.h>

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace platform {

// Decoded code points, held in place rather than on the heap: a text of N bytes never has more
// than N code points, so a capacity of the text's size always suffices.
template <std::size_t Capacity>
class CodePointSequence {
public:
    void push_back(CodePoint codePoint) { codePoints_[size_++] = codePoint; }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] CodePoint operator[](std::size_t index) const { return codePoints_[index]; }
    [[nodiscard]] const CodePoint* begin() const { return codePoints_.data(); }
    [[nodiscard]] const CodePoint* end() const { return codePoints_.data() + size_; }

private:
    std::array<CodePoint, Capacity> codePoints_{};
    std::size_t size_ = 0;
};

// Decodes the whole of `text`, one code point per encoded character. Malformed UTF-8 is fatal:
// every text this program decodes is its own.
template <std::size_t Capacity>
[[nodiscard]] CodePointSequence<Capacity> decodeUtf8(Text text) {
    if (text.size() > Capacity) {
        fatal("a text of ", text.size(), " bytes does not fit a sequence of ", Capacity, " code points");
    }
    const auto invalid = utf8::find_invalid(text.begin(), text.end());
    if (invalid != text.end()) {
        fatal("invalid UTF-8 at byte ", invalid - text.begin());
    }

    CodePointSequence<Capacity> codePoints;
    for (auto next = text.begin(); next != text.end();) {
        codePoints.push_back(static_cast<CodePoint>(utf8::unchecked::next(next)));
    }
    return codePoints;
}

// The UTF-8 form of one code point: one to four bytes.
class EncodedCodePoint {
public:
    EncodedCodePoint(const std::array<char, 4>& bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    [[nodiscard]] Text text() const { return {bytes_.data(), size_}; }

private:
    std::array<char, 4> bytes_;
    std::size_t size_;
};

[[nodiscard]] inline EncodedCodePoint encodeUtf8(CodePoint codePoint) {
    const bool isScalarValue = codePoint >= 0 && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    if (!isScalarValue) {
        fatal("code point ", codePoint, " is not a Unicode scalar value");
    }
    std::array<char, 4> bytes{};
    const char* const end = utf8::unchecked::append(static_cast<std::uint32_t>(codePoint), bytes.data());
    return {bytes, static_cast<std::size_t>(end - bytes.data())};
}

}  // namespace platform
