// hi.exe's console path against stand-ins for the console: GetConsoleMode calls the handle a
// console, and WriteConsoleW takes as many UTF-16 units a call as each case allows. A real console
// (Wine's too) always takes the whole line, so only a stand-in shows what the printer does with one
// that takes part of it, or none, or refuses. The stand-ins replace the import table's entries for
// the two functions, which the platform layer calls through; the rest of KERNEL32 is the real one.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/output.hpp"
#include "platform/text.hpp"

namespace {

// What WriteConsoleW does on each call: take up to this many units, or, when negative, refuse.
// Past the end of the list it takes everything.
constexpr int refuse = -1;

// The errors the printer reports, as the test expects them.
constexpr int refusedError = ERROR_NO_DATA;  // what the stand-in's refusal sets
constexpr int tookNothingError = ERROR_WRITE_FAULT;

struct ConsoleCall {
    DWORD offered;
    std::vector<std::uint16_t> taken;
};

struct StandInConsole {
    std::vector<int> script;
    std::vector<ConsoleCall> calls;
    std::vector<std::uint16_t> received;
};

StandInConsole console;

BOOL WINAPI standInGetConsoleMode(HANDLE /*handle*/, LPDWORD mode) {
    *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
}

BOOL WINAPI standInWriteConsoleW(HANDLE /*handle*/, const VOID* buffer, DWORD count, LPDWORD written,
                                 LPVOID /*reserved*/) {
    const std::size_t call = console.calls.size();
    const int allowed = call < console.script.size() ? console.script[call] : static_cast<int>(count);
    const auto* units = static_cast<const std::uint16_t*>(buffer);
    if (allowed == refuse) {
        console.calls.push_back({count, {}});
        SetLastError(refusedError);
        return FALSE;
    }
    const DWORD taken = std::min(count, static_cast<DWORD>(allowed));
    console.calls.push_back({count, std::vector<std::uint16_t>(units, units + taken)});
    console.received.insert(console.received.end(), units, units + taken);
    *written = taken;
    return TRUE;
}

}  // namespace

// The import table's entries, as the compiler reaches a function declared dllimport: defined here,
// they are linked in place of KERNEL32's. An entry's symbol is __imp_ and the function's symbol,
// which on 32-bit x86 (stdcall, as the build says) carries a leading underscore and an @ with the
// size of its arguments.
#if HI_WINDOWS_STDCALL
#define HI_IMPORT_ENTRY(function, argumentBytes) asm("__imp__" #function "@" #argumentBytes)
#else
#define HI_IMPORT_ENTRY(function, argumentBytes) asm("__imp_" #function)
#endif
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
extern "C" {
decltype(&GetConsoleMode) importedGetConsoleMode HI_IMPORT_ENTRY(GetConsoleMode, 8) = &standInGetConsoleMode;
decltype(&WriteConsoleW) importedWriteConsoleW HI_IMPORT_ENTRY(WriteConsoleW, 20) = &standInWriteConsoleW;
}
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

namespace {

struct ConsoleCase {
    std::string name;
    std::vector<int> script;
    std::vector<DWORD> offered;  // the units offered on each call, in order
    std::vector<std::uint16_t> received;
    std::size_t bytesWritten;
    int error;
};

void PrintTo(const ConsoleCase& consoleCase, std::ostream* out) { *out << consoleCase.name; }

// U+1F469 as a surrogate pair, then the line end.
const std::vector<std::uint16_t> line = {0xD83D, 0xDC69, 0x000A};

class ConsoleOutputTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleOutputTest, WritesTheWholeLineOrReportsWhy) {
    const ConsoleCase& expected = GetParam();
    console = {.script = expected.script, .calls = {}, .received = {}};
    // Any handle will do: the stand-ins never look at it.
    const platform::OutputStream stream{0x1234};

    const platform::WriteResult result = platform::printLine(stream, platform::Text("\xF0\x9F\x91\xA9"));

    std::vector<DWORD> offered;
    offered.reserve(console.calls.size());
    for (const ConsoleCall& call : console.calls) {
        offered.push_back(call.offered);
    }
    EXPECT_EQ(offered, expected.offered);
    EXPECT_EQ(console.received, expected.received);
    EXPECT_EQ(result.bytesWritten, expected.bytesWritten);
    EXPECT_EQ(result.error, expected.error);
}

INSTANTIATE_TEST_SUITE_P(
    , ConsoleOutputTest,
    ::testing::Values(ConsoleCase{"WholeLineInOneCall", {}, {3}, line, 5, 0},
                      // Whatever the console leaves, the next call offers, until the whole line is in: the byte
                      // count is then the line's, as the caller gave it in UTF-8.
                      ConsoleCase{"OneUnitACall", {1, 1, 1}, {3, 2, 1}, line, 5, 0},
                      ConsoleCase{"HalfAPairFirst", {1}, {3, 2}, line, 5, 0},
                      // A console that takes nothing would be asked forever: that is a failure.
                      ConsoleCase{"TakesNothing", {0}, {3}, {}, 0, tookNothingError},
                      ConsoleCase{"Refuses", {refuse}, {3}, {}, 0, refusedError},
                      // UTF-16 units taken do not make a byte count: a line cut short reports none.
                      ConsoleCase{"RefusesTheRest", {2, refuse}, {3, 1}, {0xD83D, 0xDC69}, 0, refusedError}),
    [](const ::testing::TestParamInfo<ConsoleCase>& paramInfo) { return paramInfo.param.name; });

}  // namespace
