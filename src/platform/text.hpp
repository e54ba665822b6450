#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// UTF-8 bytes with an explicit length; never relies on a terminating zero.
using Text = std::string_view;

// One Unicode scalar value.
using CodePoint = std::int32_t;

}  // namespace platform
