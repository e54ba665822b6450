#pragma once

// What the probes share: the words of a frame that the stack protector guards, read as the
// compiled code left them, and words printed as hexadecimal bytes in memory order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    const Word start = (reinterpret_cast<Word>(around) & ~Word{sizeof(Word) - 1}) - wordsEachSide * sizeof(Word);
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

// Room for the frame's words and `more` words besides, each as hex() writes it.
template <std::size_t more>
using HexText = std::array<char, (FrameWords{}.size() + more) * (sizeof(Word) * 2 + 1)>;

}  // namespace probe
