// Every run writes the same five bytes, or nothing at all where standard output cannot take them,
// and never anything on standard error or an exit status other than 0: natively, under Wine, and
// (in the release suite) every cross-built Linux program under its emulator.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "process.hpp"
#include "targets.hpp"

namespace hitest {
namespace {

struct OutputCase {
    std::string name;
    StdoutTo stdoutTo = StdoutTo::pipe;
    StdinFrom stdinFrom = StdinFrom::nullDevice;
    std::vector<std::string> args = {};
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
    bool withoutArguments = false;
    std::optional<std::uint64_t> fileSizeLimit = std::nullopt;
    std::string expectedOut = expectedLine;  // where the output is visible
    bool linuxOnly = false;
    std::chrono::seconds timeout{60};
};

void PrintTo(const OutputCase& testCase, std::ostream* out) { *out << testCase.name; }

// Where the test can read what reached standard output; elsewhere the run must merely survive.
bool outputVisible(StdoutTo to) {
    return to == StdoutTo::file || to == StdoutTo::pipe || to == StdoutTo::terminal || to == StdoutTo::fullPipe;
}

const std::vector<OutputCase>& outputCases() {
    static const std::vector<OutputCase> cases = {
        {.name = "File", .stdoutTo = StdoutTo::file},
        {.name = "Pipe", .stdoutTo = StdoutTo::pipe},
        // A Linux terminal in raw mode shows exactly the bytes written. Under Wine a terminal is
        // a Windows console, which the console suite covers.
        {.name = "Terminal", .stdoutTo = StdoutTo::terminal, .linuxOnly = true},
        {.name = "StdoutClosed", .stdoutTo = StdoutTo::closed},
        {.name = "BrokenPipe", .stdoutTo = StdoutTo::brokenPipe},
        {.name = "FullDevice", .stdoutTo = StdoutTo::fullDevice},
        {.name = "NullDevice", .stdoutTo = StdoutTo::nullDevice},
        // A full non-blocking pipe refuses the write with EAGAIN for as long as its reader sleeps,
        // here until the program has ended: it must give up at once rather than spin. (A Windows
        // pipe handle has no such mode: under Wine, WriteFile waits for the reader.)
        {.name = "FullNonBlockingPipe",
         .stdoutTo = StdoutTo::fullPipe,
         .expectedOut = "",
         .linuxOnly = true,
         .timeout = std::chrono::seconds(10)},
        {.name = "StdoutReadOnly", .stdoutTo = StdoutTo::readOnly},
        // A write past the file-size limit is refused with SIGXFSZ: the file keeps what the kernel
        // took, and the program carries on to exit 0.
        {.name = "FileSizeLimitZero",
         .stdoutTo = StdoutTo::file,
         .fileSizeLimit = 0,
         .expectedOut = "",
         .linuxOnly = true},
        {.name = "FileSizeLimitInsideTheLine",
         .stdoutTo = StdoutTo::file,
         .fileSizeLimit = 3,
         .expectedOut = expectedLine.substr(0, 3),
         .linuxOnly = true},
        {.name = "Arguments", .args = {"--help", "-v", "3", "", "\xF0\x9F\x91\xA8", "--", "*", "/?"}},
        // The Linux start code finds the kernel's random bytes past the arguments and the environment,
        // however many of them there are, or none at all, not even the program's name.
        {.name = "NoArgumentsAtAll", .withoutArguments = true, .linuxOnly = true},
        {.name = "ManyArguments", .args = std::vector<std::string>(50000, "an-argument"), .linuxOnly = true},
        {.name = "StdinIdlePipe", .stdinFrom = StdinFrom::idlePipe},
        {.name = "StdinWithText", .stdinFrom = StdinFrom::finishedPipe},
        {.name = "StdinClosed", .stdinFrom = StdinFrom::closed},
        {.name = "EmptyEnvironment", .environment = {}},
        {.name = "CLocale", .environment = {"PATH=/usr/bin:/bin", "LANG=C", "LC_ALL=C"}},
        {.name = "TurkishLocale", .environment = {"PATH=/usr/bin:/bin", "LANG=tr_TR.UTF-8", "LC_ALL=tr_TR.UTF-8"}},
        // Under Wine these choose the ANSI and OEM code pages 932 and 866/1251.
        {.name = "ShiftJisLocale", .environment = {"PATH=/usr/bin:/bin", "LANG=ja_JP.SJIS", "LC_ALL=ja_JP.SJIS"}},
        {.name = "Koi8Locale", .environment = {"PATH=/usr/bin:/bin", "LANG=ru_RU.KOI8-R", "LC_ALL=ru_RU.KOI8-R"}},
    };
    return cases;
}

using OutputParam = std::tuple<Target, OutputCase>;

class OutputTest : public ::testing::TestWithParam<OutputParam> {};

TEST_P(OutputTest, WritesTheLineOrNothingAndExitsZero) {
    const auto& [target, testCase] = GetParam();
    HITEST_REQUIRE(target.missing());

    const Outcome outcome = run({.argv = target.command(target.program, testCase.args),
                                 .environment = target.environment(testCase.environment),
                                 .stdoutTo = testCase.stdoutTo,
                                 .stdinFrom = testCase.stdinFrom,
                                 .timeout = testCase.timeout,
                                 .withoutArguments = testCase.withoutArguments,
                                 .fileSizeLimit = testCase.fileSizeLimit});

    // On a failure, the whole run as text too: what Wine says when it cannot start a program is
    // words, not bytes.
    ASSERT_FALSE(outcome.timedOut) << "the program did not end: " << describe(outcome);
    ASSERT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_EQ(outcome.err, "") << hexBytes(outcome.err) << "\n" << describe(outcome);
    if (outputVisible(testCase.stdoutTo)) {
        EXPECT_EQ(hexBytes(outcome.out), hexBytes(testCase.expectedOut)) << describe(outcome);
    }
}

std::vector<OutputParam> outputParams() {
    std::vector<OutputParam> params;
    for (const Target& target : allTargets()) {
        for (const OutputCase& testCase : outputCases()) {
            // qemu-user always gives the program at least its own name as an argument.
            const bool possible =
                (!testCase.linuxOnly || !target.throughWine) && (!testCase.withoutArguments || !target.emulated());
            if (possible) {
                params.emplace_back(target, testCase);
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(, OutputTest, ::testing::ValuesIn(outputParams()),
                         [](const ::testing::TestParamInfo<OutputParam>& paramInfo) {
                             return std::get<0>(paramInfo.param).name + "_" + std::get<1>(paramInfo.param).name;
                         });

// The fatal ends: the failed position check, and a stack overrun that the stack protector catches
// (where the build carries the platform's own handler, not the C library's). Each: a report on
// standard error, nothing on standard output, status 2.
using TargetProgram = std::string Target::*;  // which of a target's programs
struct FatalCase {
    std::string name;
    TargetProgram program;
    std::string report;
};

void PrintTo(const FatalCase& fatal, std::ostream* out) { *out << fatal.name; }

using FatalParam = std::tuple<Target, FatalCase>;

class FatalTest : public ::testing::TestWithParam<FatalParam> {};

TEST_P(FatalTest, ReportsOnStderrAndExitsTwo) {
    const auto& [target, fatal] = GetParam();
    HITEST_REQUIRE(target.missing());
    HITEST_REQUIRE(missingExecutable(target.*fatal.program, target.name + " " + fatal.name + " program"));

    const Outcome outcome = run({.argv = target.command(target.*fatal.program), .environment = target.environment()});

    ASSERT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
    EXPECT_EQ(outcome.out, "") << describe(outcome);
    EXPECT_EQ(outcome.err, fatal.report) << describe(outcome);
}

std::vector<FatalParam> fatalParams() {
    const std::vector<FatalCase> cases = {
        {"PositionCheck", &Target::fatalProgram,
         "hi: fatal: code point position 10 is outside the message (10 code points)\n"},
        {"StackSmashing", &Target::smashProbe, "hi: fatal: stack smashing detected\n"},
    };
    std::vector<FatalParam> params;
    for (const Target& target : allTargets()) {
        for (const FatalCase& fatal : cases) {
            if (!(target.*fatal.program).empty()) {
                params.emplace_back(target, fatal);
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(, FatalTest, ::testing::ValuesIn(fatalParams()),
                         [](const ::testing::TestParamInfo<FatalParam>& paramInfo) {
                             return std::get<0>(paramInfo.param).name + "_" + std::get<1>(paramInfo.param).name;
                         });

// The runner itself, as the Windows cases use it. Wine runs where /run/user is the suite's own
// empty folder (harness/without-run-user.sh), as the process's own mount table shows it.
TEST(WindowsWine, RunsWhereRunUserIsTheSuitesOwn) {
    const Target& target = windowsTarget();
    HITEST_REQUIRE(target.missing());

    const Outcome outcome = run({.argv = target.command("cmd", {"/c", "type", R"(Z:\proc\self\mountinfo)"}),
                                 .environment = target.environment()});

    ASSERT_TRUE(outcome.exited && outcome.exitStatus == 0) << describe(outcome);
    const std::regex ownRunUser(R"((^|\n)\S+ \S+ \S+ \S+ /run(/user)? .* - tmpfs hi-wine-run-user )");
    EXPECT_TRUE(std::regex_search(outcome.out, ownRunUser)) << "the mount table that Wine's cmd saw:\n" << outcome.out;
}

// A program that Wine cannot start fails with Wine's own words, apart from the program's stream.
TEST(WindowsWine, SaysWhyAProgramDoesNotStart) {
    const Target& target = windowsTarget();
    HITEST_REQUIRE(target.missing());
    const std::string missingProgram = target.buildDir + "/bin/no-such-program.exe";

    const Outcome outcome = run({.argv = target.command(missingProgram), .environment = target.environment()});
    const std::string account = describe(outcome);

    EXPECT_TRUE(outcome.exited && outcome.exitStatus != 0) << account;
    EXPECT_NE(outcome.wine.find("wine: failed to open \"" + missingProgram + "\""), std::string::npos) << account;
    EXPECT_EQ(outcome.err, "") << account;
    EXPECT_NE(account.find("Wine said:\n"), std::string::npos) << account;
}

}  // namespace
}  // namespace hitest
