// The suite's own process runner: a child that does not end is ended at the time-out, with
// everything it started, and reported as such within the time the test allowed.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "process.hpp"
#include "targets.hpp"

namespace hitest {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// The command lines of every process on the machine that mention `marker`.
std::vector<std::string> processesMentioning(const std::string& marker) {
    std::vector<std::string> found;
    std::error_code ended;  // a process may end while it is being looked at
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ended)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string commandLine;
        try {
            commandLine = readFile(entry.path() / "cmdline");
        } catch (const std::exception&) {
            continue;
        }
        if (commandLine.find(marker) != std::string::npos) {
            found.push_back(name);
            found.back().append(": ").append(commandLine);
        }
    }
    return found;
}

// What still runs that mentions `marker`, once a killed process has had a moment to go.
std::vector<std::string> survivorsMentioning(const std::string& marker) {
    std::vector<std::string> found = processesMentioning(marker);
    for (int attempt = 0; attempt < 100 && !found.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        found = processesMentioning(marker);
    }
    return found;
}

struct Hang {
    std::string name;
    std::string script;  // for sh -c
    std::string marker;  // the argument of its sleep, unique to the case
};

void PrintTo(const Hang& hang, std::ostream* out) { *out << hang.name; }

class TimeOutTest : public ::testing::TestWithParam<Hang> {};

TEST_P(TimeOutTest, EndsTheChildAndAllItStartedAtTheDeadline) {
    const Hang& hang = GetParam();
    const auto start = steady_clock::now();
    const Outcome outcome =
        run({.argv = {"/bin/sh", "-c", hang.script}, .environment = {"PATH=/usr/bin:/bin"}, .timeout = seconds(1)});
    const auto took = steady_clock::now() - start;

    EXPECT_TRUE(outcome.timedOut);
    EXPECT_FALSE(outcome.exited);
    EXPECT_LT(took, seconds(10));
    EXPECT_EQ(survivorsMentioning(hang.marker), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(, TimeOutTest,
                         ::testing::Values(
                             // Still writing, as far as the runner can tell: its outputs stay open.
                             Hang{"OutputsOpen", "exec sleep 1000.0001", "1000.0001"},
                             // Outputs closed, so only the process itself is left to wait for.
                             Hang{"OutputsClosed", "exec >&- 2>&-; exec sleep 1000.0002", "1000.0002"},
                             // Ended, but its own child holds the outputs open.
                             Hang{"ChildLeftBehind", "sleep 1000.0003 & exit 0", "1000.0003"}),
                         [](const ::testing::TestParamInfo<Hang>& paramInfo) { return paramInfo.param.name; });

// strace's log is the test's to remove, however the traced run ends.
TEST(TracedTimeOut, LeavesNoLogBehind) {
    HITEST_REQUIRE(missingExecutable(tool("strace"), "strace"));
    const auto logs = [] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
            if (entry.path().filename().string().starts_with("hi-strace")) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    };
    const std::vector<std::string> before = logs();

    const auto [outcome, calls] =
        runTraced(tool("strace"), {.argv = {"/bin/sleep", "1000.0004"}, .environment = {}, .timeout = seconds(1)});

    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(logs(), before);
    EXPECT_EQ(survivorsMentioning("1000.0004"), std::vector<std::string>{});
}

// What a failing case prints of a run: how it ended, how long it took, and both streams as text,
// with the bytes that are not printable escaped (Wine's own words when it cannot start a program,
// where only hex was shown before).
TEST(Describe, TellsHowARunEndedAndWhatItWroteAsText) {
    const std::string script = R"(printf 'could not be started\n\377'; printf 'a "note"' >&2; sleep 0.2; exit 1)";
    const Outcome outcome = run({.argv = {"/bin/sh", "-c", script}, .environment = {"PATH=/usr/bin:/bin"}});
    const std::string account = describe(outcome);

    EXPECT_GE(outcome.duration.count(), 200) << account;
    EXPECT_LT(outcome.duration.count(), 60000) << account;
    EXPECT_NE(account.find("exit status 1 after "), std::string::npos) << account;
    EXPECT_NE(account.find(R"(standard output, as text: "could not be started\n\xFF")"), std::string::npos) << account;
    EXPECT_NE(account.find(R"(standard error, as text:  "a \"note\"")"), std::string::npos) << account;
}

TEST(Describe, TellsOfASignalAndATimeOut) {
    const Outcome signalled = run({.argv = {"/bin/sh", "-c", "kill -TERM $$"}, .environment = {}});
    EXPECT_NE(describe(signalled).find("ended by signal 15 after "), std::string::npos) << describe(signalled);
    const Outcome hung = run({.argv = {"/bin/sleep", "1000.0005"}, .environment = {}, .timeout = seconds(1)});
    EXPECT_NE(describe(hung).find("did not end: killed at the time-out after "), std::string::npos) << describe(hung);
}

}  // namespace
}  // namespace hitest
