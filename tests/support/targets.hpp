#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace hitest {

// The five bytes every run must write: U+1F469 in UTF-8 and a bare line end.
inline const std::string expectedLine = "\xF0\x9F\x91\xA9\n";

// One build of the program under test: the native one runs directly, hi.exe through Wine, and
// each cross-built Linux one through its qemu-user emulator.
struct Target {
    std::string name;
    bool throughWine = false;
    std::vector<std::string> wine = {};  // the command that runs a program of this Windows build here
    std::string winePrefix = {};         // the Wine prefix it runs in, as that command sees paths
    std::string wineReady = {};          // a file there only when that command is set up, if it needs one
    std::string wineMissing = {};        // why this machine has no such Wine at all, if it has none
    std::string program;                 // the program as shipped
    std::string fatalProgram;            // the same source built with the position past the end
    std::string emulator = {};           // the qemu-user program that runs a cross build here
    std::string startProbe = {};         // the release start code's probe (tests/probes), where built
    std::string smashProbe = {};         // the stack overrun probe (tests/probes), where built
    std::string relocationProbe = {};    // the relative relocation probe (tests/probes), where built
    std::string buildDir = {};           // its build tree
    std::string architecture = {};       // Debian's name, for a Linux build
    std::string packageCpu = {};         // the CPU in its tarball's or zip's name
    std::string rpmArch = {};            // the architecture in its RPM package's name
    // A Windows build's facts, from its row of cmake/windows-cpus.txt:
    int peMachine = 0;                // its PE header's machine
    std::string windowsCpuName = {};  // the CPU as Windows users name it
    // A Linux build's facts, from its row of cmake/linux-architectures.txt:
    int elfClass = 0;                     // 32 or 64
    std::string elfData = {};             // its byte order: little or big
    int elfMachine = 0;                   // e_machine
    std::string controlFlow = {};         // the control-flow note readelf shows, if it has one
    std::string appliedRelocations = {};  // the relocation types its own start code applies, if any

    [[nodiscard]] bool emulated() const { return !emulator.empty(); }
    // What is missing to run this target here, or empty when nothing is.
    [[nodiscard]] std::string missing() const;
    // The command line that runs `executable` of this target with `args`.
    [[nodiscard]] std::vector<std::string> command(const std::string& executable,
                                                   const std::vector<std::string>& args = {}) const;
    // `environment` plus what the runner itself needs (Wine's prefix and quiet debug channels).
    [[nodiscard]] std::vector<std::string> environment(std::vector<std::string> environment = {
                                                           "PATH=/usr/bin:/bin"}) const;
};

// Names the target in test output instead of dumping its bytes.
inline void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

const Target& linuxTarget();
const Target& windowsTarget();         // x86-64, the first Windows CPU
std::vector<Target> windowsTargets();  // every Windows CPU this suite runs and checks the build of
// The cross-built Linux programs that this suite runs under emulation (the release suite's);
// none elsewhere.
const std::vector<Target>& crossTargets();
std::vector<Target> allTargets();    // every build: native, Windows and cross
std::vector<Target> linuxTargets();  // the native and the cross-built Linux ones

// A path as a Windows program under Wine sees it.
std::string windowsPath(const std::string& unixPath);

// Why `path`, the program named `what`, cannot be run here, or empty when it can.
std::string missingExecutable(const std::string& path, const std::string& what);

// Why the strace at `strace` cannot follow a program here, or empty when it can: it is missing,
// or it fails on a program that does nothing.
std::string cannotTrace(const std::string& strace);

// Why the gdb at `gdb` cannot run a program under its control here, or empty when it can: it is
// missing, or a program that does nothing does not run to its end under it.
std::string cannotDebug(const std::string& gdb);

std::string tool(const char* name);  // the configured path of an external tool, or empty
bool everythingRequired();

}  // namespace hitest

// Skips when a tool or target is missing here, but fails when the build asked for every test to
// run (as the project's own test script and CI do): nothing is ever skipped there.
#define HITEST_REQUIRE(missingWhat)                              \
    do {                                                         \
        const std::string hitestMissing = (missingWhat);         \
        if (!hitestMissing.empty()) {                            \
            if (::hitest::everythingRequired()) {                \
                GTEST_FAIL() << "cannot run: " << hitestMissing; \
            }                                                    \
            GTEST_SKIP() << "cannot run: " << hitestMissing;     \
        }                                                        \
    } while (false)
