/*
 * Maps and unmaps memory through kernel calls; the caller must keep the size for freePages.
 */
#include "platform/memory.hpp"

#include <cstddef>

#include "platform/linux/syscall.hpp"

namespace platform {

void* allocatePages(std::size_t bytes) {
    const long address = kernel::mapAnonymous(bytes);
    // A failure comes back in the address itself.
    if (kernel::failed(address)) {
        return nullptr;
    }
    return reinterpret_cast<void*>(address);  // NOLINT(performance-no-int-to-ptr)
}

// The result is dropped, so callers never learn of a failed unmap.
void freePages(void* pages, std::size_t bytes) { static_cast<void>(kernel::unmap(pages, bytes)); }

}  // namespace platform
