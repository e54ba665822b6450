// What the native program asks of the kernel, and what memcheck sees of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
    HITEST_REQUIRE(missingExecutable(tool("strace"), "strace"));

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
