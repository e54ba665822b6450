#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "platform/memory.hpp"

namespace platform {

// Scratch space for one output line. Lines that fit stay on the stack, so the usual run never
// asks the system for memory; longer ones get pages of their own, whose refusal the caller sees
// as a null data().
template <typename T, std::size_t InlineCapacity>
    requires std::is_trivial_v<T>
class SmallBuffer {
public:
    explicit SmallBuffer(std::size_t size)
        : bytes_(size * sizeof(T)),
          data_(size <= InlineCapacity ? inline_.data() : static_cast<T*>(allocatePages(bytes_))) {}
    ~SmallBuffer() {
        if (data_ != inline_.data() && data_ != nullptr) {
            freePages(data_, bytes_);
        }
    }
    SmallBuffer(const SmallBuffer&) = delete;
    SmallBuffer& operator=(const SmallBuffer&) = delete;
    SmallBuffer(SmallBuffer&&) = delete;
    SmallBuffer& operator=(SmallBuffer&&) = delete;

    [[nodiscard]] T* data() { return data_; }

private:
    std::array<T, InlineCapacity> inline_;
    std::size_t bytes_;
    T* data_;
};

}  // namespace platform
