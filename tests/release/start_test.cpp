// The release program's own start code, seen from outside: the system calls it makes and the
// stack protector's canary it seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "process.hpp"
#include "release_support.hpp"
#include "targets.hpp"

namespace hitest {
namespace {

// Nothing runs before main or after it but what the job needs: the kernel starts the program, which
// blocks SIGPIPE and SIGXFSZ, writes the line once and exits.
TEST(NoRuntime, MakesOnlyTheSystemCallsTheJobNeeds) {
    HITEST_REQUIRE(linuxTarget().missing());
    HITEST_REQUIRE(cannotTrace(tool("strace")));

    const auto [outcome, calls] =
        runTraced(tool("strace"), {.argv = {linuxTarget().program}, .environment = {"PATH=/usr/bin:/bin"}});
    std::vector<std::string> names;
    for (const std::string& call : calls) {
        names.push_back(call.substr(0, call.find('(')));
    }

    ASSERT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.err;
    EXPECT_EQ(names, (std::vector<std::string>{"execve", "rt_sigprocmask", "write", "exit_group"}));
    EXPECT_TRUE(std::ranges::any_of(calls, [](const std::string& call) {
        return call.starts_with("rt_sigprocmask(SIG_BLOCK, [PIPE XFSZ], NULL, 8)");
    })) << ::testing::PrintToString(calls);
}

// The same on every other CPU, as its emulator sees it (qemu-user's -strace, which leaves out the
// execve that starts the emulator itself): each call succeeds, the write takes the whole line, and
// exactly SIGPIPE and SIGXFSZ are blocked, not unblocked or replaced, with no old mask asked for.
// qemu 10 prints the set and its size (which is the CPU's: 16 bytes on mips64, 8 elsewhere); qemu
// before 10 printed only its address, and there which signals it holds shows in the output table,
// where a broken pipe and a file-size limit, with both signals at their defaults, must not end the
// program on any CPU.
class EmulatedSyscallTest : public ::testing::TestWithParam<Target> {};

// qemu-user's major version, from "qemu-<cpu> version <major>.<minor>...", or 0.
int qemuMajorVersion(const std::string& emulator) {
    const Outcome outcome = run({.argv = {emulator, "--version"}, .environment = {}});
    std::smatch match;
    static const std::regex version(R"(^qemu-\S+ version (\d+)\.)");
    return std::regex_search(outcome.out, match, version) ? std::stoi(match[1].str()) : 0;
}

TEST_P(EmulatedSyscallTest, MakesOnlyTheSystemCallsTheJobNeeds) {
    const Target& target = GetParam();
    HITEST_REQUIRE(target.missing());
    const int qemuVersion = qemuMajorVersion(target.emulator);
    ASSERT_GT(qemuVersion, 0) << target.emulator << " --version names no version";

    const Outcome outcome = run({.argv = {target.emulator, "-strace", target.program}, .environment = {}});
    ASSERT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.err;
    EXPECT_EQ(hexBytes(outcome.out), hexBytes(expectedLine));
    // "<pid> name(arguments) = result", a line a call; an address among the arguments reads
    // "ADDRESS", and the size of a signal set that qemu shows reads "SIZE".
    std::vector<std::string> calls;
    const std::regex call(R"(^\d+ (\w+)\((.*?)\)(?: = (-?\w+).*)?$)");
    const std::regex address("0x[0-9a-f]+");
    const std::regex setSize(R"((\],NULL,)\d+$)");
    std::istringstream lines(outcome.err);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, call)) {
            std::string shown = match[1].str();
            if (shown == "rt_sigprocmask") {
                const std::string arguments = std::regex_replace(match[2].str(), address, "ADDRESS");
                shown.append("(").append(std::regex_replace(arguments, setSize, "$1SIZE")).append(")");
            }
            if (match[3].matched) {
                shown.append(" = ").append(match[3].str());
            }
            calls.push_back(shown);
        } else {
            ADD_FAILURE() << "not a system call: " << line;
        }
    }
    const std::string block = qemuVersion >= 10 ? "rt_sigprocmask(SIG_BLOCK,[SIGPIPE SIGXFSZ],NULL,SIZE) = 0"
                                                : "rt_sigprocmask(SIG_BLOCK,ADDRESS,NULL) = 0";
    EXPECT_EQ(calls, (std::vector<std::string>{block, "write = 5", "exit_group"})) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(, EmulatedSyscallTest, ::testing::ValuesIn(crossTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

// The start code walks past the arguments and the environment to the kernel's auxiliary vector.
// Every small count of each, and a large one, so that no walk that is off by a slot or two can pass
// by the luck of an even count: such a walk reads the vector's pairs out of step, finds no random
// bytes and ends the run with status 2, or crashes.
struct StackShape {
    std::size_t argumentCount;  // argc, the program's name included
    std::size_t environmentCount;
};

void PrintTo(const StackShape& shape, std::ostream* out) {
    *out << shape.argumentCount << " arguments, " << shape.environmentCount << " variables";
}

using StartParam = std::tuple<Target, StackShape>;

class StartCodeTest : public ::testing::TestWithParam<StartParam> {};

TEST_P(StartCodeTest, FindsTheRandomBytesPastArgumentsAndEnvironment) {
    const auto& [target, shape] = GetParam();
    HITEST_REQUIRE(target.missing());

    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < shape.argumentCount; ++i) {
        arguments.push_back("argument-" + std::to_string(i));
    }
    Launch launch{.argv = target.command(target.program, arguments),
                  .environment = {},
                  .withoutArguments = shape.argumentCount == 0};
    for (std::size_t i = 0; i < shape.environmentCount; ++i) {
        launch.environment.push_back("VARIABLE_" + std::to_string(i) + "=value");
    }
    const Outcome outcome = run(launch);

    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(hexBytes(outcome.out), hexBytes(expectedLine));
}

// Every Linux build, every shape; but qemu-user always passes the program its own name, so an
// emulated program never sees argc 0.
std::vector<StartParam> startParams() {
    std::vector<StackShape> shapes;
    for (std::size_t arguments = 0; arguments <= 3; ++arguments) {
        for (std::size_t variables = 0; variables <= 3; ++variables) {
            shapes.push_back({arguments, variables});
        }
    }
    shapes.push_back({10001, 10001});
    std::vector<StartParam> params;
    for (const Target& target : linuxTargets()) {
        for (const StackShape& shape : shapes) {
            if (shape.argumentCount > 0 || !target.emulated()) {
                params.emplace_back(target, shape);
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(, StartCodeTest, ::testing::ValuesIn(startParams()),
                         [](const ::testing::TestParamInfo<StartParam>& paramInfo) {
                             const StackShape& shape = std::get<1>(paramInfo.param);
                             return std::get<0>(paramInfo.param).name + "_" + std::to_string(shape.argumentCount) +
                                    "Arguments" + std::to_string(shape.environmentCount) + "Variables";
                         });

// The canary as the compiled code checks it, on every Linux build: the probe reads the words
// around a buffer in a frame the stack protector guards, so the canary is what the code really
// compares against, wherever the build told the compiler to read the guard from. It is the
// kernel's random bytes for this process, but for a zero byte at its lowest address, whatever the
// byte order (a string overflow cannot write it back, and a string read stops before giving it
// away); and new every run.
class CanaryTest : public ::testing::TestWithParam<Target> {};

struct ProbeReading {
    std::vector<std::string> frame;  // words as hexadecimal bytes in memory order
    std::string random;              // the first word's worth of AT_RANDOM, likewise
};

// Runs `target`'s start probe in `environment` and reads its report (tests/probes): the words after
// each of `labels`, as printed.
std::map<std::string, std::vector<std::string>> readProbeReport(const Target& target,
                                                                std::vector<std::string> environment,
                                                                const std::set<std::string>& labels) {
    const Outcome outcome = run({.argv = target.command(target.startProbe), .environment = std::move(environment)});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.err;
    std::map<std::string, std::vector<std::string>> report;
    std::istringstream words(outcome.out);
    std::string label;
    for (std::string word; words >> word;) {
        if (labels.contains(word)) {
            label = word;
        } else if (!label.empty()) {
            report[label].push_back(word);
        }
    }
    return report;
}

ProbeReading readProbe(const Target& target) {
    auto report = readProbeReport(target, {}, {"frame", "random"});
    return {.frame = report["frame"], .random = report["random"].empty() ? "" : report["random"].back()};
}

TEST_P(CanaryTest, IsTheKernelsRandomBytesWithAZeroByteFirst) {
    const Target& target = GetParam();
    HITEST_REQUIRE(target.missing());
    HITEST_REQUIRE(missingExecutable(target.startProbe, target.name + " start probe"));

    const ProbeReading first = readProbe(target);
    const ProbeReading second = readProbe(target);
    for (const ProbeReading& reading : {first, second}) {
        ASSERT_GE(reading.random.size(), 8U) << "no reading";
        const std::string_view randomRest{reading.random.data() + 2, reading.random.size() - 2};
        const auto isCanary = [randomRest](std::string_view word) {
            return word.starts_with("00") && word.substr(2) == randomRest;
        };
        EXPECT_TRUE(std::ranges::any_of(reading.frame, isCanary))
            << "no canary 00" << randomRest << " in the guarded frame: " << ::testing::PrintToString(reading.frame);
    }
    EXPECT_NE(first.random, second.random);
}

INSTANTIATE_TEST_SUITE_P(, CanaryTest, ::testing::ValuesIn(linuxTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

// The same on Windows, where the loader sets the guard: the probe reads the canary in a guarded
// frame, and the security cookie where the image's own load configuration says it is. The canary
// comes from that cookie (x86 stores it XORed with the stack pointer, ARM64 as it is), so the
// loader's value is what the compiled code compares against; the cookie is never the platform's
// default, which the loader replaces, and new every run.
class CookieTest : public ::testing::TestWithParam<Target> {};

struct CookieReading {
    std::vector<std::uint64_t> frame;
    std::uint64_t buffer = 0;  // the guarded buffer's address
    std::uint64_t cookie = 0;
    std::size_t wordSize = 0;
};

// A word printed as hexadecimal bytes in memory order (little-endian on every Windows CPU).
std::uint64_t littleEndianWord(const std::string& hex) {
    std::uint64_t value = 0;
    for (std::size_t i = hex.size(); i >= 2; i -= 2) {
        value = (value << 8) | std::stoull(hex.substr(i - 2, 2), nullptr, 16);
    }
    return value;
}

CookieReading readCookieProbe(const Target& target) {
    auto report = readProbeReport(target, target.environment(), {"frame", "buffer", "cookie"});
    CookieReading reading;
    for (const std::string& word : report["frame"]) {
        reading.frame.push_back(littleEndianWord(word));
        reading.wordSize = word.size() / 2;
    }
    for (const auto& [label, value] : {std::pair{"buffer", &reading.buffer}, std::pair{"cookie", &reading.cookie}}) {
        if (!report[label].empty()) {
            *value = littleEndianWord(report[label].back());
        }
    }
    return reading;
}

TEST_P(CookieTest, CanaryIsTheLoadersCookieNewEveryRun) {
    const Target& target = GetParam();
    HITEST_REQUIRE(target.missing());
    HITEST_REQUIRE(missingExecutable(target.startProbe, target.name + " cookie probe"));

    // Five processes at once. Wine seeds each cookie from its tick count and the process's id; under
    // emulation the tick count can stand still from one run to the next while the next reuses the
    // id, and even processes alive together can meet on one seed when their ids and tick counts
    // differ in the same bits. A loader that sets the cookie gives more than one value among five;
    // a cookie left constant gives one.
    constexpr int runs = 5;
    std::vector<std::future<CookieReading>> pending;
    for (int run = 1; run < runs; ++run) {
        pending.push_back(std::async(std::launch::async, [&target] { return readCookieProbe(target); }));
    }
    std::vector<CookieReading> readings = {readCookieProbe(target)};
    for (auto& reading : pending) {
        readings.push_back(reading.get());
    }
    std::set<std::uint64_t> cookies;
    for (const CookieReading& reading : readings) {
        ASSERT_FALSE(reading.frame.empty()) << "no reading";
        cookies.insert(reading.cookie);
        const std::uint64_t platformDefault = reading.wordSize == 8 ? 0x00002B992DDFA232U : 0xBB40E64EU;
        EXPECT_NE(reading.cookie, 0U) << "the load configuration names no security cookie";
        EXPECT_NE(reading.cookie, platformDefault) << "the loader left the cookie at its default";
        const auto comesFromCookie = [&reading](std::uint64_t word) {
            if (reading.cookie == 0) {
                return false;  // a zero cookie would make any stack address look like its canary
            }
            const std::uint64_t stackPointer = word ^ reading.cookie;
            const std::uint64_t distance =
                stackPointer > reading.buffer ? stackPointer - reading.buffer : reading.buffer - stackPointer;
            return word == reading.cookie || distance < 4096;
        };
        EXPECT_TRUE(std::ranges::any_of(reading.frame, comesFromCookie))
            << "no canary from the cookie " << std::hex << reading.cookie << " in the guarded frame";
    }
    EXPECT_GE(cookies.size(), 2U) << "the same cookie " << std::hex << *cookies.begin() << " in all " << std::dec
                                  << runs << " runs";
}

INSTANTIATE_TEST_SUITE_P(, CookieTest, ::testing::ValuesIn(windowsTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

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
    const Outcome outcome = run({.argv = {tool("gdb"), "-nx", "-batch", "-ex", "set disable-randomization off", "-ex",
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
    HITEST_REQUIRE(cannotDebug(tool("gdb")));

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
