// Built with hi.exe's start code and load configuration: prints, as main finds them, the words
// around a buffer in a frame that the stack protector guards, the buffer's address, and the word
// that the image's own load configuration names as its security cookie, each word as hexadecimal
// bytes in memory order:
//   frame 0000000000000000 a1b2... buffer 30fe1f0000000000 cookie 9a1f2e3d4c5b6a79
// The cookie is found through the PE headers as the loader finds it, not by the guard's name: the
// frame's canary, which is what the compiled code compares against, must come from it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cstddef>

#include "guarded_frame.hpp"

// The image's own headers, where the link put them.
extern "C" const IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

using probe::Word;

// The security cookie's value, read where the load configuration says it is; 0 when the image has
// no load configuration or it names none.
Word securityCookie() {
    const auto* base = reinterpret_cast<const unsigned char*>(&__ImageBase);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (entry.VirtualAddress == 0 ||
        entry.Size < offsetof(IMAGE_LOAD_CONFIG_DIRECTORY, SecurityCookie) + sizeof(Word)) {
        return 0;
    }
    const auto* configuration = reinterpret_cast<const IMAGE_LOAD_CONFIG_DIRECTORY*>(base + entry.VirtualAddress);
    if (configuration->SecurityCookie == 0) {
        return 0;
    }
    return *reinterpret_cast<const volatile Word*>(configuration->SecurityCookie);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

int main() {
    probe::FrameWords frame{};
    const Word buffer = probe::readGuardedFrame(frame);

    probe::printReport(frame,
                       std::array{probe::Labelled{"buffer", buffer}, probe::Labelled{"cookie", securityCookie()}});
}
