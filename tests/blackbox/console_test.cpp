// hi.exe on a Windows console: the console must receive the character itself, U+1F469, and a
// line end, whatever its output code page, and keep the code page its owner chose.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "process.hpp"
#include "targets.hpp"

namespace hitest {
namespace {

std::map<std::string, std::string> readReport(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::map<std::string, std::string> report;
    for (std::string line; std::getline(file, line);) {
        if (const auto equals = line.find('='); equals != std::string::npos) {
            report[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return report;
}

using ConsoleParam = std::tuple<Target, unsigned>;

class ConsoleTest : public ::testing::TestWithParam<ConsoleParam> {};

TEST_P(ConsoleTest, ShowsTheCharacterAtAnyCodePage) {
    const auto& [target, codePage] = GetParam();
    HITEST_REQUIRE(target.missing());
    const std::string probe = target.buildDir + "/bin/console_probe.exe";
    HITEST_REQUIRE(missingExecutable(probe, "the console probe"));

    // In the build tree, which every Windows target's Wine sees at the same path.
    const std::filesystem::path reportPath =
        target.buildDir + "/console-report-" + std::to_string(::getpid()) + "-" + std::to_string(codePage);
    std::filesystem::remove(reportPath);

    // Under Wine a program whose standard streams are a terminal gets a real console.
    const Outcome outcome = runInTerminal(
        target.command(probe, {std::to_string(codePage), windowsPath(target.program), windowsPath(reportPath)}),
        target.environment(), std::chrono::seconds(60));
    auto report = readReport(reportPath);
    std::filesystem::remove(reportPath);

    ASSERT_TRUE(outcome.exited && outcome.exitStatus == 0)
        << "the probe failed (status " << outcome.exitStatus << ", signal " << outcome.signal
        << "); its terminal showed: " << outcome.out;
    EXPECT_EQ(report["exit"], "0");
    EXPECT_EQ(report["codepage"], std::to_string(codePage)) << "the program changed the console's code page";
    // U+1F469 is the surrogate pair D83D DC69; each half takes a cell. Then the line end: the
    // cursor at the start of the next row, and nothing else anywhere.
    EXPECT_EQ(report["row0"], "D83D DC69");
    EXPECT_EQ(report["cursor"], "0,1");
    EXPECT_EQ(report["row1"], "");
    EXPECT_EQ(report["row2"], "");
}

// The United States OEM page, Western European ANSI, Japanese, Cyrillic OEM, and UTF-8, on every
// Windows CPU.
std::vector<ConsoleParam> consoleParams() {
    std::vector<ConsoleParam> params;
    for (const Target& target : windowsTargets()) {
        for (const unsigned codePage : {437U, 1252U, 932U, 866U, 65001U}) {
            params.emplace_back(target, codePage);
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(, ConsoleTest, ::testing::ValuesIn(consoleParams()),
                         [](const ::testing::TestParamInfo<ConsoleParam>& paramInfo) {
                             return std::get<0>(paramInfo.param).name + "_CodePage" +
                                    std::to_string(std::get<1>(paramInfo.param));
                         });

// What a real console never does, take part of a line or none of it, shown with stand-ins for the
// console in hi.exe's own printer (tests/windows/console_output_test.cpp), run under Wine, on each
// Windows CPU that Debian has a C runtime for, which GoogleTest needs: all but ARM64.
class WindowsConsoleStandInsTest : public ::testing::TestWithParam<Target> {};

TEST_P(WindowsConsoleStandInsTest, PrinterUnitTestsPass) {
    const Target& target = GetParam();
    HITEST_REQUIRE(target.missing());
    const std::string tests = target.buildDir + "/bin/hi_windows_platform_tests.exe";
    HITEST_REQUIRE(missingExecutable(tests, "the Windows platform tests"));

    const Outcome outcome = run({.argv = target.command(tests), .environment = target.environment()});

    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.out << outcome.err;
    EXPECT_TRUE(outcome.out.find("[  PASSED  ]") != std::string::npos &&
                outcome.out.find("[  PASSED  ] 0 tests") == std::string::npos)
        << outcome.out;
}

std::vector<Target> targetsWithCRuntime() {
    std::vector<Target> targets = windowsTargets();
    std::erase_if(targets, [](const Target& target) { return target.name == "WindowsArm64"; });
    return targets;
}

INSTANTIATE_TEST_SUITE_P(, WindowsConsoleStandInsTest, ::testing::ValuesIn(targetsWithCRuntime()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace hitest
