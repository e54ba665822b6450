#pragma once

#include "platform/output.hpp"

namespace platform {

// Ends the process at once with `status`: nothing is buffered that would need flushing, and no
// destructor has anything left to do.
[[noreturn]] void exitProcess(int status);

// Ends the run on a broken internal check: one report line on standard error, exit status 2.
template <typename... Values>
[[noreturn, gnu::cold, gnu::noinline]] void fatal(const Values&... values) {
    static_cast<void>(printLine(standardError(), "hi: fatal: ", values...));
    exitProcess(2);
}

#define HI_STRINGIFY_EXPANDED(text) #text
#define HI_STRINGIFY(text) HI_STRINGIFY_EXPANDED(text)

// The program's own entry routine, for the start code of the builds without a C runtime, which
// calls it as the C runtime would: by its symbol, which on some targets (32-bit Windows) carries
// the C names' leading underscore.
int programMain() asm(HI_STRINGIFY(__USER_LABEL_PREFIX__) "main");

}  // namespace platform
