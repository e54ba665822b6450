#pragma once

// What the probes share: the words of a frame that the stack protector guards, read as the
// compiled code left them, and a report of them printed as hexadecimal bytes in memory order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/output.hpp"

namespace probe {

using Word = std::uintptr_t;

// Enough on either side of the buffer for every CPU's frame layout, and few enough that the
// window stays clear of the start code's frame.
constexpr std::size_t wordsEachSide = 16;
using FrameWords = std::array<Word, wordsEachSide * 2>;

// The words around a local array, which makes the stack protector guard this frame (-strong);
// returns the array's address. Called before main has put anything of its own on the stack.
[[gnu::noinline]] inline Word readGuardedFrame(FrameWords& words) {
    std::array<unsigned char, 8> buffer{};
    const unsigned char* around = buffer.data();
    // The buffer stays in this frame, and the compiler cannot tell which memory is read below.
    asm volatile("" : "+r"(around) : : "memory");
    const Word start = (reinterpret_cast<Word>(around) & ~Word{sizeof(Word) - 1}) - (wordsEachSide * sizeof(Word));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto* word = reinterpret_cast<const volatile Word*>(start + i * sizeof(Word));  // NOLINT
        words[i] = *word;
    }
    return reinterpret_cast<Word>(around);
}

// One word as hexadecimal bytes in memory order, then a space, into `out`.
inline char* hex(Word word, char* out) {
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

// A word to report after the frame's, and its label.
struct Labelled {
    std::string_view label;
    Word word;
};

// Prints one line on standard output: "frame", the frame's words, then each labelled word after its
// label, every word as hex() writes it.
template <std::size_t count>
void printReport(const FrameWords& frame, const std::array<Labelled, count>& others) {
    constexpr std::size_t labelRoom = 16;
    std::array<char, labelRoom + ((FrameWords{}.size() + count) * ((sizeof(Word) * 2) + 1 + labelRoom))> text{};
    char* end = text.data();
    const auto append = [&end](std::string_view part) {
        for (const char c : part.substr(0, labelRoom - 1)) {
            *end++ = c;
        }
        *end++ = ' ';
    };
    append("frame");
    for (const Word word : frame) {
        end = hex(word, end);
    }
    for (const Labelled& other : others) {
        append(other.label);
        end = hex(other.word, end);
    }
    static_cast<void>(platform::printLine(platform::standardOutput(),
                                          platform::Text(text.data(), static_cast<std::size_t>(end - text.data()))));
}

}  // namespace probe
