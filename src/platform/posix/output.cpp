#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/output.hpp"

namespace platform {

OutputStream standardOutput() { return {STDOUT_FILENO}; }

OutputStream standardError() { return {STDERR_FILENO}; }

int outOfMemoryError() { return ENOMEM; }

WriteResult writeBytes(OutputStream stream, Text bytes) {
    // A reader that has gone away must show up as a failed write (EPIPE), not end the process.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));

    const int descriptor = static_cast<int>(stream.native);
    WriteResult result;
    while (result.bytesWritten < bytes.size()) {
        const ssize_t written =
            ::write(descriptor, bytes.data() + result.bytesWritten, bytes.size() - result.bytesWritten);
        if (written > 0) {
            result.bytesWritten += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            result.error = written < 0 ? errno : EIO;
            break;
        }
    }
    return result;
}

}  // namespace platform
