// Only the error numbers, which the C library's header takes from the kernel's: nothing of the C
// library itself is linked.
#include <cerrno>
#include <cstddef>

#include "platform/linux/syscall.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"

namespace platform {

OutputStream standardOutput() { return {1}; }

OutputStream standardError() { return {2}; }

int outOfMemoryError() { return ENOMEM; }

WriteResult writeBytes(OutputStream stream, Text bytes) {
    // A reader that has gone away, or a file-size limit, must show up as a failed write (EPIPE,
    // EFBIG), not end the process.
    static_cast<void>(kernel::blockRefusedWriteSignals());

    const int descriptor = static_cast<int>(stream.native);
    WriteResult result;
    while (result.bytesWritten < bytes.size()) {
        const long written =
            kernel::write(descriptor, bytes.data() + result.bytesWritten, bytes.size() - result.bytesWritten);
        if (written > 0) {
            result.bytesWritten += static_cast<std::size_t>(written);
        } else if (written == -EINTR) {
            continue;
        } else {
            result.error = written < 0 ? static_cast<int>(-written) : EIO;
            break;
        }
    }
    return result;
}

}  // namespace platform
