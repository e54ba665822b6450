// Runs a program with a fresh console screen buffer as its standard output and error, at the
// output code page it is given, then reports what the buffer holds, as plain ASCII lines:
//
//   console_probe CODEPAGE PROGRAM REPORT
//
//   exit=<the program's exit code>
//   codepage=<the console output code page after the run>
//   cursor=<column>,<row>
//   row0=<UTF-16 units of the row, hexadecimal, trailing blanks left out>   (and row1, row2)
//
// Reading the cells, not a terminal's text, shows what the console itself received. Built like
// hi.exe, without a C runtime, so that it runs on every Windows CPU (Debian has no C runtime for
// ARM64); its KERNEL32 functions are listed in console_probe.def.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace {

constexpr std::size_t argumentCount = 4;  // the probe's own name, then its three arguments
constexpr std::size_t argumentSize = 1024;
using Argument = std::array<wchar_t, argumentSize>;

// The command line split as Windows programs split theirs, for the simple lines the suite passes:
// blanks part arguments, double quotes group them. False when there are not exactly four.
bool splitCommandLine(const wchar_t* line, std::array<Argument, argumentCount>& arguments) {
    std::size_t count = 0;
    while (*line != L'\0') {
        while (*line == L' ' || *line == L'\t') {
            ++line;
        }
        if (*line == L'\0') {
            break;
        }
        if (count == argumentCount) {
            return false;
        }
        std::size_t length = 0;
        bool quoted = false;
        for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
            if (*line == L'"') {
                quoted = !quoted;
            } else if (length + 1 < argumentSize) {
                arguments[count][length++] = *line;
            }
        }
        arguments[count][length] = L'\0';
        ++count;
    }
    return count == argumentCount;
}

// The report, or a message, as it is written.
template <std::size_t capacity>
class Report {
public:
    void text(std::string_view part) {
        for (const char c : part) {
            put(c);
        }
    }
    void decimal(unsigned long value) {
        std::array<char, 20> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + (value % 10));
            value /= 10;
        } while (value != 0);
        while (count > 0) {
            put(digits[--count]);
        }
    }
    void hex4(unsigned value) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            put("0123456789ABCDEF"[(value >> static_cast<unsigned>(shift)) & 0xFU]);
        }
    }
    [[nodiscard]] const char* data() const { return bytes_.data(); }
    [[nodiscard]] DWORD size() const { return static_cast<DWORD>(size_); }

private:
    void put(char c) {
        if (size_ < bytes_.size()) {
            bytes_[size_++] = c;
        }
    }
    std::array<char, capacity> bytes_{};
    std::size_t size_ = 0;
};

// Reports a failed step on standard error, as far as there is one, and fails.
int fail(std::string_view what) {
    Report<256> message;
    message.text("console_probe: ");
    message.text(what);
    message.text(" failed (error ");
    message.decimal(GetLastError());
    message.text(")\n");
    DWORD written = 0;
    static_cast<void>(WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), message.size(), &written, nullptr));
    return 1;
}

constexpr std::size_t rows = 3;
constexpr std::size_t widest = 512;

}  // namespace

int main() {
    // Large buffers live in static storage: a frame past a page would need the C runtime's stack probe.
    static std::array<Argument, argumentCount> arguments{};
    if (!splitCommandLine(GetCommandLineW(), arguments)) {
        return fail("usage: console_probe CODEPAGE PROGRAM REPORT; reading the arguments");
    }
    UINT codePage = 0;
    for (const wchar_t* digit = arguments[1].data(); *digit >= L'0' && *digit <= L'9'; ++digit) {
        codePage = (codePage * 10) + static_cast<UINT>(*digit - L'0');
    }
    wchar_t* program = arguments[2].data();
    const wchar_t* reportPath = arguments[3].data();

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              &inheritable, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        return fail("CreateConsoleScreenBuffer");
    }
    if (SetConsoleOutputCP(codePage) == FALSE) {
        return fail("SetConsoleOutputCP");
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    // The program's own command line: its name, quoted.
    static Argument commandLine{};
    commandLine[0] = L'"';
    std::size_t length = 1;
    for (const wchar_t* c = program; *c != L'\0' && length + 2 < argumentSize; ++c) {
        commandLine[length++] = *c;
    }
    commandLine[length] = L'"';
    PROCESS_INFORMATION process{};
    // Wine now and then fails to start a process with ERROR_INTERNAL_ERROR, a fault of its own
    // that says nothing of the program; a second attempt starts it.
    constexpr int attempts = 3;
    BOOL started = FALSE;
    for (int attempt = 0; attempt < attempts && started == FALSE; ++attempt) {
        started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &process);
        if (started == FALSE && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    if (started == FALSE) {
        return fail("CreateProcessW");
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen, &info) == FALSE) {
        return fail("GetConsoleScreenBufferInfo");
    }
    const std::size_t width =
        info.dwSize.X < static_cast<SHORT>(widest) ? static_cast<std::size_t>(info.dwSize.X) : widest;
    static std::array<wchar_t, widest * rows> cells{};
    for (std::size_t row = 0; row < rows; ++row) {
        DWORD read = 0;
        const COORD start{0, static_cast<SHORT>(row)};
        if (ReadConsoleOutputCharacterW(screen, cells.data() + (row * width), static_cast<DWORD>(width), start,
                                        &read) == FALSE) {
            return fail("ReadConsoleOutputCharacterW");
        }
    }

    static Report<4096> report;
    report.text("exit=");
    report.decimal(exitCode);
    report.text("\ncodepage=");
    report.decimal(GetConsoleOutputCP());
    report.text("\ncursor=");
    report.decimal(static_cast<unsigned long>(info.dwCursorPosition.X));
    report.text(",");
    report.decimal(static_cast<unsigned long>(info.dwCursorPosition.Y));
    report.text("\n");
    for (std::size_t row = 0; row < rows; ++row) {
        const wchar_t* first = cells.data() + (row * width);
        std::size_t end = width;
        while (end > 0 && first[end - 1] == L' ') {
            --end;
        }
        report.text("row");
        report.decimal(static_cast<unsigned long>(row));
        report.text("=");
        for (std::size_t i = 0; i < end; ++i) {
            if (i > 0) {
                report.text(" ");
            }
            report.hex4(first[i]);
        }
        report.text("\n");
    }

    HANDLE file = CreateFileW(reportPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return fail("opening the report");
    }
    DWORD written = 0;
    const bool wrote = WriteFile(file, report.data(), report.size(), &written, nullptr) != FALSE;
    CloseHandle(file);
    CloseHandle(screen);
    return wrote && written == report.size() ? 0 : fail("writing the report");
}
