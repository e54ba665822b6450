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
// Reading the cells, not a terminal's text, shows what the console itself received.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
    static_cast<void>(std::fprintf(stderr, "console_probe: %s failed (error %lu)\n", what, GetLastError()));
    return 1;
}

std::string rowReport(const std::vector<wchar_t>& cells, std::size_t start, std::size_t width) {
    std::size_t end = start + width;
    while (end > start && cells[end - 1] == L' ') {
        --end;
    }
    std::string row;
    for (std::size_t i = start; i < end; ++i) {
        char unit[8];
        static_cast<void>(
            std::snprintf(unit, sizeof unit, "%s%04X", row.empty() ? "" : " ", static_cast<unsigned>(cells[i])));
        row += unit;
    }
    return row;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        static_cast<void>(std::fprintf(stderr, "usage: console_probe CODEPAGE PROGRAM REPORT\n"));
        return 1;
    }
    const UINT codePage = static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10));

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
    std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) ==
        FALSE) {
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
    const auto width = static_cast<std::size_t>(info.dwSize.X);
    constexpr std::size_t rows = 3;
    std::vector<wchar_t> cells(width * rows, L' ');
    DWORD read = 0;
    if (ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, 0}, &read) ==
        FALSE) {
        return fail("ReadConsoleOutputCharacterW");
    }

    FILE* report = _wfopen(argv[3], L"wb");
    if (report == nullptr) {
        return fail("opening the report");
    }
    static_cast<void>(std::fprintf(report, "exit=%lu\ncodepage=%u\ncursor=%d,%d\n", exitCode, GetConsoleOutputCP(),
                                   info.dwCursorPosition.X, info.dwCursorPosition.Y));
    for (std::size_t row = 0; row < rows; ++row) {
        static_cast<void>(std::fprintf(report, "row%zu=%s\n", row, rowReport(cells, row * width, width).c_str()));
    }
    static_cast<void>(std::fclose(report));
    CloseHandle(screen);
    return 0;
}
