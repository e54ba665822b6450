#pragma once

#include <cstddef>

namespace platform {

// Memory straight from the operating system, for the rare line too long for the stack: no C heap,
// which the builds without a C runtime do not have. Gives null when the system refuses.
[[nodiscard]] void* allocatePages(std::size_t bytes);
void freePages(void* pages, std::size_t bytes);

}  // namespace platform
