#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/output.hpp"
#include "platform/small_buffer.hpp"
#include "platform/text.hpp"

namespace platform {
namespace {

// A HANDLE crosses the system-neutral interface as an integer.
HANDLE handleOf(OutputStream stream) {
    return reinterpret_cast<HANDLE>(stream.native);  // NOLINT(performance-no-int-to-ptr)
}

int lastError() { return static_cast<int>(GetLastError()); }

// Pipes and files take the UTF-8 bytes unchanged: no code page conversion, no CR before LF.
WriteResult writeToFile(HANDLE handle, Text bytes) {
    WriteResult result;
    while (result.bytesWritten < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - result.bytesWritten, MAXDWORD));
        DWORD written = 0;
        if (WriteFile(handle, bytes.data() + result.bytesWritten, chunk, &written, nullptr) == FALSE) {
            result.error = lastError();
            break;
        }
        if (written == 0) {
            result.error = ERROR_WRITE_FAULT;
            break;
        }
        result.bytesWritten += written;
    }
    return result;
}

// A console takes characters, not bytes: the whole line goes over as UTF-16 in one call, so it shows
// the same whatever the console's code page, which stays as its owner set it.
WriteResult writeToConsole(HANDLE handle, Text bytes) {
    if (bytes.size() > INT_MAX) {
        return {.bytesWritten = 0, .error = ERROR_ARITHMETIC_OVERFLOW};
    }
    const int byteCount = static_cast<int>(bytes.size());
    const int unitCount = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), byteCount, nullptr, 0);
    if (unitCount <= 0) {
        return {.bytesWritten = 0, .error = lastError()};
    }
    SmallBuffer<wchar_t, 256> units(static_cast<std::size_t>(unitCount));
    if (units.data() == nullptr) {
        return {.bytesWritten = 0, .error = ERROR_NOT_ENOUGH_MEMORY};
    }
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), byteCount, units.data(), unitCount);

    const auto unitTotal = static_cast<DWORD>(unitCount);
    DWORD unitsWritten = 0;
    while (unitsWritten < unitTotal) {
        DWORD written = 0;
        if (WriteConsoleW(handle, units.data() + unitsWritten, unitTotal - unitsWritten, &written, nullptr) == FALSE) {
            // The console counts UTF-16 units, not bytes: only a whole line has a byte count to report.
            return {.bytesWritten = 0, .error = lastError()};
        }
        if (written == 0) {
            return {.bytesWritten = 0, .error = ERROR_WRITE_FAULT};
        }
        unitsWritten += written;
    }
    return {.bytesWritten = bytes.size(), .error = 0};
}

}  // namespace

OutputStream standardOutput() { return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))}; }

OutputStream standardError() { return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_ERROR_HANDLE))}; }

int outOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

WriteResult writeBytes(OutputStream stream, Text bytes) {
    HANDLE handle = handleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return {.bytesWritten = 0, .error = ERROR_INVALID_HANDLE};
    }
    // GetConsoleMode, not _isatty: the C runtime also calls the NUL device a terminal.
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != FALSE) {
        return writeToConsole(handle, bytes);
    }
    return writeToFile(handle, bytes);
}

}  // namespace platform
