/*
 * Ends the process through the Windows API directly.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/process.hpp"

namespace platform {

// The cast wraps negatives: -1 exits as 0xFFFFFFFF.
void exitProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace platform
