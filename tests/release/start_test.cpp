// The release program's own start code, seen from outside: the system calls it makes and the
// stack protector's canary it seeds.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "process.hpp"
#include "release_support.hpp"
#include "targets.hpp"

namespace hitest {
namespace {

// Nothing runs before main or after it but what the job needs: the kernel starts the program, which
// ignores SIGPIPE, writes the line once and exits.
TEST(NoRuntime, MakesOnlyTheSystemCallsTheJobNeeds) {
    HITEST_REQUIRE(linuxTarget().missing());
    HITEST_REQUIRE(missingExecutable(tool("strace"), "strace"));

    const auto [outcome, calls] =
        runTraced(tool("strace"), {.argv = {linuxTarget().program}, .environment = {"PATH=/usr/bin:/bin"}});
    std::vector<std::string> names;
    for (const std::string& call : calls) {
        names.push_back(call.substr(0, call.find('(')));
    }

    ASSERT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.err;
    EXPECT_EQ(names, (std::vector<std::string>{"execve", "rt_sigaction", "write", "exit_group"}));
}

struct StartReading {
    std::uint64_t randomBytes = 0;  // the first eight of the kernel's AT_RANDOM bytes
    std::uint64_t guard = 0;        // __stack_chk_guard as main starts
    std::uint64_t mainAddress = 0;  // where main was loaded
};

// Stops the program at main under gdb, with the address space randomised as it is outside gdb,
// and reads all three.
StartReading readStart() {
    const std::string script =
        "python import re; "
        "aux = gdb.execute('info auxv', to_string=True); "
        R"(at = int(re.search(r'AT_RANDOM\s.*\s(0x[0-9a-f]+)\s*$', aux, re.M).group(1), 16); )"
        "print('random', int.from_bytes(gdb.selected_inferior().read_memory(at, 8).tobytes(), 'little')); "
        "print('guard', int(gdb.parse_and_eval('*(unsigned long*)&__stack_chk_guard'))); "
        "print('main', int(gdb.parse_and_eval('$pc')))";
    const Outcome outcome = run({.argv = {HI_GDB, "-nx", "-batch", "-ex", "set disable-randomization off", "-ex",
                                          "break main", "-ex", "run", "-ex", script, linuxTarget().program},
                                 .environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"},
                                 .timeout = std::chrono::seconds(120)});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.err;

    StartReading reading;
    std::smatch match;
    if (std::regex_search(outcome.out, match, std::regex(R"(random (\d+)\n)"))) {
        reading.randomBytes = std::stoull(match[1]);
    }
    if (std::regex_search(outcome.out, match, std::regex(R"(guard (\d+)\n)"))) {
        reading.guard = std::stoull(match[1]);
    }
    if (std::regex_search(outcome.out, match, std::regex(R"(main (\d+)\n)"))) {
        reading.mainAddress = std::stoull(match[1]);
    }
    EXPECT_NE(reading.randomBytes, 0U) << "no reading of AT_RANDOM in:\n" << outcome.out << outcome.err;
    return reading;
}

// The canary is the kernel's random bytes with the low byte cleared, so it differs from run to run
// and is never zero; and the program, a static PIE, is loaded somewhere else every run.
TEST(NoRuntime, CanaryAndLoadAddressChangeEveryRun) {
    HITEST_REQUIRE(linuxTarget().missing());
    HITEST_REQUIRE(missingExecutable(HI_GDB, "gdb"));

    const StartReading first = readStart();
    const StartReading second = readStart();
    for (const StartReading& reading : {first, second}) {
        EXPECT_EQ(reading.guard, reading.randomBytes & ~std::uint64_t{0xFF});
        EXPECT_NE(reading.guard, 0U);
        EXPECT_NE(reading.mainAddress, 0U);
    }
    EXPECT_NE(first.guard, second.guard);
    EXPECT_NE(first.mainAddress, second.mainAddress);
}

}  // namespace
}  // namespace hitest
