// What a build without a C runtime must supply itself: the functions that the compiler emits
// calls to on its own (block copies and fills, the stack protector's guard and failure handler).
// Kept simple and small: they handle a few hundred bytes in a whole run. The empty asm statement
// in each loop keeps the compiler from recognising the loop as a call to the very
// function it is in.

#include <cstddef>

#include "platform/process.hpp"

// The names below are the C library's, reserved to it and declared by its headers with other
// parameter names: the lint has nothing to say about them.
// NOLINTBEGIN
extern "C" {

void* memmove(void* destination, const void* source, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (to < from) {
        for (std::size_t i = 0; i < count; ++i) {
            asm volatile("");
            to[i] = from[i];
        }
    } else {
        for (std::size_t i = count; i > 0; --i) {
            asm volatile("");
            to[i - 1] = from[i - 1];
        }
    }
    return destination;
}

// Copies that may not overlap are a case of copies that may.
void* memcpy(void* destination, const void* source, std::size_t count) { return memmove(destination, source, count); }

void* memset(void* destination, int value, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    for (std::size_t i = 0; i < count; ++i) {
        asm volatile("");
        to[i] = static_cast<unsigned char>(value);
    }
    return destination;
}

int memcmp(const void* left, const void* right, std::size_t count) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (std::size_t i = 0; i < count; ++i) {
        asm volatile("");
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

std::size_t strlen(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        asm volatile("");
        ++length;
    }
    return length;
}

// The stack protector's guard itself is the start code's: each system sets it its own way.
[[noreturn]] void __stack_chk_fail() { platform::fatal("stack smashing detected"); }

// Position-independent code for 32-bit x86 calls this one, which a C library keeps in a static
// archive of its own so that the call needs no PLT (here everything is hidden: -fvisibility).
[[noreturn]] void __stack_chk_fail_local() { __stack_chk_fail(); }
}
// NOLINTEND
