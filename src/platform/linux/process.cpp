/*
 * Ends all threads through a direct exit_group call, skipping exit handlers.
 */
#include "platform/process.hpp"

#include "platform/linux/syscall.hpp"

namespace platform {

void exitProcess(int status) { kernel::exitGroup(status); }

}  // namespace platform
