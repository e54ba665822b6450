#include <linux/mman.h>

#include "platform/linux/syscall.hpp"
#include "platform/memory.hpp"

namespace platform {

void* allocatePages(std::size_t bytes) {
    const long address = kernel::systemCall(__NR_mmap, 0, static_cast<long>(bytes), PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (kernel::failed(address)) {
        return nullptr;
    }
    return reinterpret_cast<void*>(address);  // NOLINT(performance-no-int-to-ptr)
}

void freePages(void* pages, std::size_t bytes) {
    static_cast<void>(kernel::systemCall(__NR_munmap, kernel::argument(pages), static_cast<long>(bytes)));
}

}  // namespace platform
