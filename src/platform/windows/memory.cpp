/*
 * Gives each request its own zeroed region from VirtualAlloc.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>

#include "platform/memory.hpp"

namespace platform {

void* allocatePages(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

// MEM_RELEASE requires size zero and the exact base address that allocatePages returned.
void freePages(void* pages, std::size_t /*bytes*/) { static_cast<void>(VirtualFree(pages, 0, MEM_RELEASE)); }

}  // namespace platform
