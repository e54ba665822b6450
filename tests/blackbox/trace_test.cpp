// What the native program asks of the kernel, and what memcheck sees of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "process.hpp"
#include "targets.hpp"

namespace hitest {
namespace {

bool startsWithAny(const std::string& line, std::initializer_list<const char*> prefixes) {
    return std::ranges::any_of(prefixes, [&line](const char* prefix) { return line.starts_with(prefix); });
}

TEST(Syscalls, OneWriteOfFiveBytesToStdoutAndNoReadOfStdin) {
    HITEST_REQUIRE(linuxTarget().missing());
    HITEST_REQUIRE(cannotTrace(tool("strace")));

    const auto [outcome, calls] = runTraced(tool("strace"), {.argv = {linuxTarget().program},
                                                             .environment = {"PATH=/usr/bin:/bin"},
                                                             .stdoutTo = StdoutTo::pipe,
                                                             .stdinFrom = StdinFrom::idlePipe});

    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(hexBytes(outcome.out), hexBytes(expectedLine));
    ASSERT_FALSE(calls.empty()) << "strace recorded nothing";

    std::vector<std::string> writes;
    std::vector<std::string> stdinReads;
    for (const std::string& call : calls) {
        if (startsWithAny(call, {"write(", "writev(", "pwrite64(", "pwritev(", "pwritev2(", "sendfile(", "splice("})) {
            writes.push_back(call);
        }
        if (startsWithAny(call, {"read(0,", "readv(0,", "pread64(0,", "preadv(0,", "preadv2(0,"})) {
            stdinReads.push_back(call);
        }
    }
    ASSERT_EQ(writes.size(), 1U) << ::testing::PrintToString(writes);
    EXPECT_EQ(writes[0], R"(write(1, "\360\237\221\251\n", 5) = 5)");
    EXPECT_TRUE(stdinReads.empty()) << ::testing::PrintToString(stdinReads);
}

// A write the kernel takes only in part, or that a signal interrupts, is carried on: the rest of
// the line goes out once, and the run still ends with status 0. Any other failure ends the write.
// strace stands in for the kernel here, replacing the first write's result without making the call.
struct WriteFault {
    std::string name;
    std::string injection;            // strace's -e inject= expression
    std::vector<std::string> writes;  // every write the program makes, as strace shows it
    std::string out;                  // what then reaches the pipe
};

void PrintTo(const WriteFault& fault, std::ostream* out) { *out << fault.name; }

class WriteFaultTest : public ::testing::TestWithParam<WriteFault> {};

TEST_P(WriteFaultTest, TheRestOfTheLineGoesOutOnce) {
    const WriteFault& fault = GetParam();
    HITEST_REQUIRE(linuxTarget().missing());
    HITEST_REQUIRE(cannotTrace(tool("strace")));

    const auto [outcome, calls] =
        runTraced(tool("strace"), {.argv = {linuxTarget().program}, .environment = {"PATH=/usr/bin:/bin"}},
                  {"-e", "inject=" + fault.injection});

    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(hexBytes(outcome.out), hexBytes(fault.out));
    std::vector<std::string> writes;
    std::ranges::copy_if(calls, std::back_inserter(writes),
                         [](const std::string& call) { return call.starts_with("write("); });
    EXPECT_EQ(writes, fault.writes);
}

INSTANTIATE_TEST_SUITE_P(
    , WriteFaultTest,
    ::testing::Values(
        // The kernel took two bytes (and strace, standing in for it, none): the other three follow.
        WriteFault{"PartialWrite",
                   "write:retval=2:when=1",
                   {R"(write(1, "\360\237\221\251\n", 5) = 2 (INJECTED))", R"(write(1, "\221\251\n", 3) = 3)"},
                   expectedLine.substr(2)},
        WriteFault{"InterruptedWrite",
                   "write:error=EINTR:when=1",
                   {R"(write(1, "\360\237\221\251\n", 5) = -1 EINTR (Interrupted system call) (INJECTED))",
                    R"(write(1, "\360\237\221\251\n", 5) = 5)"},
                   expectedLine},
        // A final error is not retried, and neither is a full non-blocking output: retrying would
        // spin for as long as its reader sleeps.
        WriteFault{"WouldBlock",
                   "write:error=EAGAIN:when=1",
                   {R"(write(1, "\360\237\221\251\n", 5) = -1 EAGAIN (Resource temporarily unavailable) (INJECTED))"},
                   ""},
        WriteFault{"FailedWrite",
                   "write:error=EIO:when=1",
                   {R"(write(1, "\360\237\221\251\n", 5) = -1 EIO (Input/output error) (INJECTED))"},
                   ""}),
    [](const ::testing::TestParamInfo<WriteFault>& paramInfo) { return paramInfo.param.name; });

// The same for hi.exe's WriteFile loop, with a real short write: under a file-size limit inside the
// line, Wine's WriteFile writes what the kernel takes and reports success. (SIGXFSZ starts ignored,
// as Wine itself does not set it aside.) The rest of the line then goes out once, where it is
// refused, and the run ends with status 0. Wine's relay trace shows the calls from hi.exe.
TEST(WindowsWriteFault, PartialWriteIsFollowedByTheRest) {
    HITEST_REQUIRE(windowsTarget().missing());

    std::vector<std::string> environment = windowsTarget().environment();
    std::ranges::replace(environment, std::string("WINEDEBUG=") + wineDebugChannels,
                         std::string("WINEDEBUG=") + wineDebugChannels + ",+relay");
    const Outcome outcome = run({.argv = windowsTarget().command(windowsTarget().program),
                                 .environment = environment,
                                 .stdoutTo = StdoutTo::file,
                                 .fileSizeLimit = 3,
                                 .fileSizeSignalIgnored = true});

    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(hexBytes(outcome.out), hexBytes(expectedLine.substr(0, 3)));
    // Call KERNEL32.WriteFile(handle,buffer,count,written,overlapped) ret=...
    const std::regex writeFile(R"(Call KERNEL32\.WriteFile\([0-9a-f]+,([0-9a-f]+),([0-9a-f]+),)");
    std::vector<std::pair<unsigned long long, unsigned long long>> writes;
    for (auto match = std::sregex_iterator(outcome.err.begin(), outcome.err.end(), writeFile);
         match != std::sregex_iterator(); ++match) {
        writes.emplace_back(std::stoull((*match)[1], nullptr, 16), std::stoull((*match)[2], nullptr, 16));
    }
    ASSERT_EQ(writes.size(), 2U) << "WriteFile calls (buffer, count): " << ::testing::PrintToString(writes);
    EXPECT_EQ(writes[0].second, 5U);
    EXPECT_EQ(writes[1].first, writes[0].first + 3);
    EXPECT_EQ(writes[1].second, 2U);
}

// A static C library's start-up code is opaque to memcheck and reported as false errors, so a
// static build is checked through its dynamically linked twin.
TEST(Memcheck, NoErrorsAndNoLeaks) {
    HITEST_REQUIRE(linuxTarget().missing());
    const std::string valgrind = tool("valgrind");
    HITEST_REQUIRE(missingExecutable(valgrind, "valgrind"));

    const Outcome outcome = run({.argv = {valgrind, "--quiet", "--error-exitcode=99", "--leak-check=full",
                                          "--show-leak-kinds=all", "--errors-for-leak-kinds=all", HI_MEMCHECK_PROGRAM},
                                 .environment = {"PATH=/usr/bin:/bin"},
                                 .stdoutTo = StdoutTo::pipe,
                                 .timeout = std::chrono::seconds(120)});

    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(hexBytes(outcome.out), hexBytes(expectedLine));
}

}  // namespace
}  // namespace hitest
