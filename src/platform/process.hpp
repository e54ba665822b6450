#pragma once

#include <cstdlib>

#include "platform/output.hpp"

namespace platform {

// Ends the run on a broken internal check: one report line on standard error, exit status 2.
template <typename... Values>
[[noreturn]] void fatal(const Values&... values) {
    static_cast<void>(printLine(standardError(), "hi: fatal: ", values...));
    // Nothing is buffered that would need flushing, and no destructor has anything left to do.
    std::_Exit(2);
}

}  // namespace platform
