// The limit: the least a program can be that makes hi's system calls (block SIGPIPE and
// SIGXFSZ, write the line, exit), with no runtime at all, built and linked exactly as hi is.

#include "cpu.hpp"
#include "platform/linux/syscall.hpp"

// Nothing seeds a stack protector's guard here, so none is checked.
extern "C" [[noreturn]] __attribute__((no_stack_protector, visibility("hidden"), used)) void limitMain();

HI_DEFINE_PROCESS_ENTRY(limitMain);

void limitMain() {
    static constexpr char line[] = "\xF0\x9F\x91\xA9\n";
    static_cast<void>(platform::kernel::blockRefusedWriteSignals());
    static_cast<void>(platform::kernel::write(1, line, sizeof line - 1));
    platform::kernel::exitGroup(0);
}
