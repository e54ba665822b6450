#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace platform {

// Scratch space for one output line. Lines that fit stay on the stack, so the usual run never
// touches the heap; longer ones come from malloc, whose failure the caller sees as a null data().
template <typename T, std::size_t InlineCapacity>
requires std::is_trivial_v<T>
class SmallBuffer {
public:
    explicit SmallBuffer(std::size_t size)
        : data_(size <= InlineCapacity ? inline_.data() : static_cast<T*>(std::malloc(size * sizeof(T)))) {}
    ~SmallBuffer() {
        if (data_ != inline_.data()) {
            std::free(data_);
        }
    }
    SmallBuffer(const SmallBuffer&) = delete;
    SmallBuffer& operator=(const SmallBuffer&) = delete;
    SmallBuffer(SmallBuffer&&) = delete;
    SmallBuffer& operator=(SmallBuffer&&) = delete;

    [[nodiscard]] T* data() { return data_; }

private:
    std::array<T, InlineCapacity> inline_;
    T* data_;
};

}  // namespace platform
