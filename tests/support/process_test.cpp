// The suite's own process runner: a child that does not end is ended at the time-out, with
// everything it started, and reported as such within the time the test allowed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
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

// Whether strace or gdb can follow a program here is proved before a test trusts what it reads: a
// tool that the kernel refuses (here, one that is itself being traced, as everything is under
// qemu-user, which has no ptrace to give) is named with its own words, and a missing one by its path.
enum class ToolAs : std::uint8_t { itself, underAnotherTracer, missing };

struct TracingCase {
    std::string name;
    const char* tool;  // strace or gdb
    ToolAs as;
    std::string reason;  // what the check must say, as a regular expression; empty for nothing
};

void PrintTo(const TracingCase& tracing, std::ostream* out) { *out << tracing.name; }

class CannotTraceTest : public ::testing::TestWithParam<TracingCase> {};

TEST_P(CannotTraceTest, SaysWhyOrNothing) {
    const TracingCase& tracing = GetParam();
    HITEST_REQUIRE(missingExecutable(tool("strace"), "strace"));
    HITEST_REQUIRE(missingExecutable(tool(tracing.tool), tracing.tool));
    char pattern[] = "/tmp/hi-cannot-trace-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path scratch = pattern;
    std::string path = tool(tracing.tool);
    if (tracing.as != ToolAs::itself) {
        path = (scratch / tracing.tool).string();
    }
    if (tracing.as == ToolAs::underAnotherTracer) {
        std::ofstream(path) << "#!/bin/sh\nexec '" << tool("strace") << "' -f -qq -o /dev/null '" << tool(tracing.tool)
                            << "' \"$@\"\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    const std::string reason = std::string(tracing.tool) == "strace" ? cannotTrace(path) : cannotDebug(path);
    std::filesystem::remove_all(scratch);

    if (tracing.reason.empty()) {
        EXPECT_EQ(reason, "");
    } else {
        EXPECT_TRUE(std::regex_search(reason, std::regex(tracing.reason))) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , CannotTraceTest,
    ::testing::Values(TracingCase{"StraceItself", "strace", ToolAs::itself, ""},
                      TracingCase{"StraceUnderAnotherTracer", "strace", ToolAs::underAnotherTracer,
                                  "^strace cannot trace a program on this machine.*ptrace.*said: .*strace: .+"},
                      TracingCase{"StraceMissing", "strace", ToolAs::missing, "^strace is not at .*/strace$"},
                      TracingCase{"GdbItself", "gdb", ToolAs::itself, ""},
                      TracingCase{
                          "GdbUnderAnotherTracer", "gdb", ToolAs::underAnotherTracer,
                          "^gdb cannot run a program under its control on this machine.*ptrace.*said: .*ptrace.*"},
                      TracingCase{"GdbMissing", "gdb", ToolAs::missing, "^gdb is not at .*/gdb$"}),
    [](const ::testing::TestParamInfo<TracingCase>& paramInfo) { return paramInfo.param.name; });

// strace's log is the test's to remove, however the traced run ends.
TEST(TracedTimeOut, LeavesNoLogBehind) {
    HITEST_REQUIRE(cannotTrace(tool("strace")));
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

// Wine writes its own lines on the standard error it shares with the program: they go apart, so
// that the program's own stream is checked as it is and a failure shows both.
struct StderrSplit {
    std::string name;
    std::string err;      // as written
    std::string program;  // what stays the program's
    std::string wine;     // what is Wine's
};

void PrintTo(const StderrSplit& split, std::ostream* out) { *out << split.name; }

class WineLinesTest : public ::testing::TestWithParam<StderrSplit> {};

TEST_P(WineLinesTest, GoApartFromTheProgramsOwn) {
    const StderrSplit& split = GetParam();
    // Through run() as the Windows cases run: written by a child whose environment sets WINEDEBUG.
    const Outcome outcome = run({.argv = {"/bin/sh", "-c", "printf %s \"$0\" >&2", split.err},
                                 .environment = {"PATH=/usr/bin:/bin", std::string("WINEDEBUG=") + wineDebugChannels}});

    EXPECT_EQ(outcome.err, split.program) << describe(outcome);
    EXPECT_EQ(outcome.wine, split.wine) << describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(
    , WineLinesTest,
    ::testing::Values(
        StderrSplit{"DebugChannels",
                    "0024:err:module:import_dll Library KERNEL32.dll not found\nhi: fatal: broken\n"
                    "003c:warn:file:NtCreateFile not found\nfixme:ntdll:stub\n",
                    "hi: fatal: broken\n",
                    "0024:err:module:import_dll Library KERNEL32.dll not found\n003c:warn:file:NtCreateFile not "
                    "found\nfixme:ntdll:stub\n"},
        StderrSplit{"LoaderAndServer", "wine: failed to open \"x.exe\": c0000135\nwineserver: lock held\n", "",
                    "wine: failed to open \"x.exe\": c0000135\nwineserver: lock held\n"},
        // A relay trace is asked for by a test and read as the program's stream.
        StderrSplit{"RelayTraceStays", "0024:Call KERNEL32.WriteFile(00000008,0011f000,00000005,0011efe0,00000000)\n",
                    "0024:Call KERNEL32.WriteFile(00000008,0011f000,00000005,0011efe0,00000000)\n", ""},
        // The program's last line, unfinished, stays as written.
        StderrSplit{"UnfinishedLine", "0024:warn:heap:x\nhi: fat", "hi: fat", "0024:warn:heap:x\n"},
        StderrSplit{"ProgramAlone", "hi: fatal: stack smashing detected\n", "hi: fatal: stack smashing detected\n",
                    ""}),
    [](const ::testing::TestParamInfo<StderrSplit>& paramInfo) { return paramInfo.param.name; });

// A child gets the environment the test gives it and nothing of the suite's, but for the
// sanitizers' settings, which a sanitized program under test needs where its leak check cannot run.
// NOLINTBEGIN(concurrency-mt-unsafe): the suite's own environment, changed with no other thread of
// the test running (each test is a process of its own)
TEST(Environment, IsTheTestsPlusTheSanitizersSettings) {
    const char* before = std::getenv("LSAN_OPTIONS");
    const std::string saved = before == nullptr ? "" : before;
    ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    ::setenv("HI_NOT_FOR_THE_CHILD", "1", 1);
    const Outcome given = run({.argv = {"/usr/bin/env"}, .environment = {"A=1"}});
    const Outcome overridden = run({.argv = {"/usr/bin/env"}, .environment = {"LSAN_OPTIONS=verbosity=1"}});
    if (before == nullptr) {
        ::unsetenv("LSAN_OPTIONS");
    } else {
        ::setenv("LSAN_OPTIONS", saved.c_str(), 1);
    }
    ::unsetenv("HI_NOT_FOR_THE_CHILD");

    const auto lines = [](const std::string& text) {
        std::multiset<std::string> found;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            if (!line.starts_with("ASAN_OPTIONS=") && !line.starts_with("UBSAN_OPTIONS=")) {
                found.insert(line);
            }
        }
        return found;
    };
    EXPECT_EQ(lines(given.out), (std::multiset<std::string>{"A=1", "LSAN_OPTIONS=detect_leaks=0"})) << describe(given);
    EXPECT_EQ(lines(overridden.out), (std::multiset<std::string>{"LSAN_OPTIONS=verbosity=1"})) << describe(overridden);
}
// NOLINTEND(concurrency-mt-unsafe)

// Without WINEDEBUG in its environment, a run is not Wine's: its standard error stays whole.
TEST(WineLines, StayWhereNoWineRuns) {
    const Outcome outcome = run({.argv = {"/bin/sh", "-c", "echo 0024:err:module:x >&2"}, .environment = {}});
    EXPECT_EQ(outcome.err, "0024:err:module:x\n");
    EXPECT_EQ(outcome.wine, "");
}

TEST(Describe, ShowsWhatWineSaidAndHowItEnded) {
    std::string many;
    for (int line = 1; line <= 70; ++line) {
        many += "0024:warn:file:line " + std::to_string(line) + "\n";
    }
    const Outcome outcome = run({.argv = {"/bin/sh", "-c", "printf %s \"$0\" >&2; exit 1", many},
                                 .environment = {"PATH=/usr/bin:/bin", std::string("WINEDEBUG=") + wineDebugChannels}});
    const std::string account = describe(outcome);
    EXPECT_NE(account.find("Wine said (its last 60 lines of 70):\n    0024:warn:file:line 11\n"), std::string::npos)
        << account;
    EXPECT_NE(account.find("    0024:warn:file:line 70\n"), std::string::npos) << account;
    EXPECT_EQ(account.find("line 10\n"), std::string::npos) << account;
}

TEST(Describe, TellsOfASignalAndATimeOut) {
    const Outcome signalled = run({.argv = {"/bin/sh", "-c", "kill -TERM $$"}, .environment = {}});
    EXPECT_NE(describe(signalled).find("ended by signal 15 after "), std::string::npos) << describe(signalled);
    const Outcome hung = run({.argv = {"/bin/sleep", "1000.0005"}, .environment = {}, .timeout = seconds(1)});
    EXPECT_NE(describe(hung).find("did not end: killed at the time-out after "), std::string::npos) << describe(hung);
}

}  // namespace
}  // namespace hitest
