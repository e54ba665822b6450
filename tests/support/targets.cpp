/*
 * Tells the tests which builds of the program they can run on this machine and how to start each
 * one. The checks return an empty string when nothing is in the way and otherwise a sentence to
 * show, so a caller tests for emptiness. Targets are built once, on first use, from the build's
 * HI_ macros and two included tables, and the list functions join copies of them. Ask a target's
 * missing() before using its command() and environment(), which put together what the target holds
 * without checking any path.
 */
#include "targets.hpp"

#include "process.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace hitest {

std::string missingExecutable(const std::string& path, const std::string& what) {
    if (path.empty()) {
        return what + " was not found when the build was configured";
    }
    // X_OK asks for the right to execute, so a file that is there but not executable gets the same
    // answer as one that is absent.
    if (::access(path.c_str(), X_OK) != 0) {
        return what + " is not at " + path;
    }
    return {};
}

namespace {

// Why a tool that follows programs through ptrace cannot do so here: `refusal`, then what the
// tool said when it tried (`said`, its lines).
std::string ptraceRefused(const std::string& refusal, const std::string& tool, const std::string& said) {
    // Its own words: the line that names ptrace, where one does, else its first.
    std::string line = said.substr(0, said.find('\n'));
    for (std::size_t start = 0; start < said.size();) {
        // The last line may have no newline: find then gives npos, which is cut to the size so
        // that the step past `end` leaves the loop. Uncut, npos + 1 would wrap to 0 and start
        // over. With "a\nptrace: no" (12 characters) the lines are 0 to 1 and 2 to 12, and the
        // second is quoted.
        const std::size_t end = std::min(said.find('\n', start), said.size());
        if (said.substr(start, end - start).find("ptrace") != std::string::npos) {
            line = said.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    return refusal +
           ": it needs ptrace, which qemu-user does not give the programs it runs, and which a sandbox's policy, or "
           "a tracer already following the suite, refuses (" +
           tool + " on /bin/true said: " + line + ")";
}

}  // namespace

// Proves tracing by doing it once on /bin/true. strace exits with the status of the program it
// ran, so 0 means that both worked. The trace goes to /dev/null, which leaves strace's own
// complaints on standard error to be quoted.
std::string cannotTrace(const std::string& strace) {
    if (std::string missing = missingExecutable(strace, "strace"); !missing.empty()) {
        return missing;
    }
    const Outcome outcome = run({.argv = {strace, "-f", "-qq", "-o", "/dev/null", "/bin/true"}, .environment = {}});
    if (outcome.exited && outcome.exitStatus == 0) {
        return {};
    }
    return ptraceRefused(
        "strace cannot trace a program on this machine, so what the program asks of the kernel cannot be seen here",
        "strace", outcome.err);
}

std::string cannotDebug(const std::string& gdb) {
    if (std::string missing = missingExecutable(gdb, "gdb"); !missing.empty()) {
        return missing;
    }
    // -nx keeps a user's gdb start-up files out of the trial, and LC_ALL=C keeps gdb's messages in
    // English, which the search for "exited normally" below depends on.
    const Outcome outcome = run(
        {.argv = {gdb, "-nx", "-batch", "-ex", "run", "/bin/true"}, .environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"}});
    // gdb's exit status speaks for gdb rather than for the program it was told to run, so its
    // report that the program ended is required as well.
    if (outcome.exited && outcome.exitStatus == 0 && outcome.out.find("exited normally") != std::string::npos) {
        return {};
    }
    // Both streams are searched for the line naming ptrace. Standard error comes first, so its
    // first line is the one quoted when no line does.
    return ptraceRefused(
        "gdb cannot run a program under its control on this machine, so a program cannot be "
        "stopped and read here",
        "gdb", outcome.err + outcome.out);
}

// Gives the first obstacle found: the two executables, then whatever has to run them. A target
// that needs neither Wine nor an emulator is done after the executables.
std::string Target::missing() const {
    for (const auto& [path, what] :
         {std::pair{program, name + " program"}, std::pair{fatalProgram, name + " test build"}}) {
        if (std::string m = missingExecutable(path, what); !m.empty()) {
            return m;
        }
    }
    if (throughWine) {
        if (!wineMissing.empty()) {
            return name + " needs Wine for its CPU, and " + wineMissing;
        }
        // Asks only whether the marker file exists. A target with an empty wineReady has no such
        // set-up step and goes straight on to the check of its command.
        if (!wineReady.empty() && ::access(wineReady.c_str(), F_OK) != 0) {
            return name + "'s Wine is not set up (no " + wineReady + "; scripts/test sets it up)";
        }
        // wine[0] may not be read from an empty vector; the empty path passed instead is reported
        // as not found at configuration.
        return missingExecutable(wine.empty() ? std::string() : wine[0], name + "'s Wine");
    }
    return emulated() ? missingExecutable(emulator, name + "'s emulator") : std::string();
}

// The launcher goes first, then the executable, then its arguments: a `wine` of {runner, wine64}
// with hi.exe and -x gives runner wine64 hi.exe -x. The emulator is added only when Wine is not
// used.
std::vector<std::string> Target::command(const std::string& executable, const std::vector<std::string>& args) const {
    // Built from a copy rather than assigned to: GCC 14 at -O3 on arm64 takes an assignment to an
    // empty vector for a possible null dereference (-Wnull-dereference).
    std::vector<std::string> line = throughWine ? wine : std::vector<std::string>{};
    if (!throughWine && emulated()) {
        line.push_back(emulator);
    }
    line.push_back(executable);
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

// Setting WINEDEBUG does two things: it chooses Wine's channels, and it makes run() move Wine's
// lines out of the program's standard error.
std::vector<std::string> Target::environment(std::vector<std::string> environment) const {
    if (throughWine) {
        environment.push_back("WINEPREFIX=" + winePrefix);
        environment.push_back(std::string("WINEDEBUG=") + wineDebugChannels);
    }
    return environment;
}

const Target& linuxTarget() {
    static const Target target{.name = "Linux",
                               .program = HI_NATIVE_PROGRAM,
                               .fatalProgram = HI_NATIVE_FATAL_PROGRAM,
                               .startProbe = HI_NATIVE_START_PROBE,
                               .smashProbe = HI_NATIVE_SMASH_PROBE,
                               .relocationProbe = HI_NATIVE_RELOCATION_PROBE,
                               .buildDir = HI_NATIVE_BUILD_DIR,
                               .architecture = HI_NATIVE_ARCHITECTURE,
                               .packageCpu = HI_NATIVE_PACKAGE_CPU,
                               .rpmArch = HI_NATIVE_RPM_ARCH,
                               .elfClass = HI_NATIVE_ELF_CLASS,
                               .elfData = HI_NATIVE_ELF_DATA,
                               .elfMachine = HI_NATIVE_ELF_MACHINE,
                               .controlFlow = HI_NATIVE_CONTROL_FLOW,
                               .appliedRelocations = HI_NATIVE_APPLIED_RELOCATIONS};
    return target;
}

namespace {

// A Windows CPU's row of cmake/windows-cpus.txt, by the build.
struct WindowsCpu {
    const char* name;  // its tests' name for it
    const char* preset;
    const char* packageCpu;  // its zip's
    const char* cpuName;
    int peMachine;
    const char* wineRoot;  // the Debian CPU of the emulated root whose Wine runs it; empty for wine64's
};

const std::vector<WindowsCpu>& windowsCpus() {
    // The included rows fill WindowsCpu by position, so the order of its fields and that of the
    // generated columns must change together.
    static const std::vector<WindowsCpu> cpus = {
#include "windows_targets.inc"
    };
    return cpus;
}

// A Windows build of the program and its test programs, in `buildDir` as the presets lay it out.
Target windowsBuild(const WindowsCpu& cpu, const std::string& buildDir) {
    const std::string bin = buildDir + "/bin/";
    // Leaves the Wine command, prefix and readiness fields to the caller, since they differ
    // between the machine's own Wine and an emulated one.
    return {.name = cpu.name,
            .throughWine = true,
            .program = bin + "hi.exe",
            .fatalProgram = bin + "hi_fatal_test.exe",
            .startProbe = bin + "hi_cookie_probe.exe",
            .smashProbe = bin + "hi_smash_probe.exe",
            .buildDir = buildDir,
            .packageCpu = cpu.packageCpu,
            .peMachine = cpu.peMachine,
            .windowsCpuName = cpu.cpuName};
}

}  // namespace

const Target& windowsTarget() {
    static const Target target = [] {
        // The one CPU whose programs the machine's own Wine runs, in the windows preset's tree.
        const auto native =
            std::ranges::find_if(windowsCpus(), [](const WindowsCpu& cpu) { return *cpu.wineRoot == 0; });
        // The table must hold a row with an empty wineRoot, because the search result is
        // dereferenced as it is. If there were several, the first would be taken.
        Target build = windowsBuild(*native, HI_WINDOWS_BUILD_DIR);
        // Through harness/without-run-user.sh, as every Wine run of the suite: one server a prefix.
        if (!std::string(HI_WINE64).empty()) {
            build.wine = {HI_WINE_RUNNER, HI_WINE64};
        }
        build.winePrefix = HI_WINEPREFIX;
        // missing() looks at this reason before the command, so when it is set it is what the test
        // reports, even if `wine` was left empty above.
        build.wineMissing = HI_WINE_MISSING;
        return build;
    }();
    return target;
}

namespace {

// The others (ARM64 and 32-bit x86): Debian's Wine for the CPU in a root of its architecture under
// qemu-user (harness/emulated.sh), which sees the build trees at the same paths, each suite in a
// prefix of its own. Run from the release suite, as the cross builds are.
const std::vector<Target>& otherWindowsTargets() {
    static const std::vector<Target> targets = [] {
        std::vector<Target> all;
        if (!HI_OTHER_WINDOWS_BUILDS) {
            return all;
        }
        for (const WindowsCpu& cpu : windowsCpus()) {
            // windowsTarget() already stands for this row; keeping it would list that build twice
            // in windowsTargets() and allTargets().
            if (*cpu.wineRoot == 0) {
                continue;
            }
            // The macro must be a string literal, as it is joined to "/" before the preset is
            // added: "/b" and "p" give "/b/p".
            Target build = windowsBuild(cpu, HI_BUILD_ROOT "/" + std::string(cpu.preset));
            const std::string root = HI_WINE_ROOTS "/wine-" + std::string(cpu.wineRoot);
            build.wine = {HI_WINE_EMULATED_RUNNER, cpu.wineRoot, "run", root, HI_BUILD_ROOT, "wine"};
            build.winePrefix = HI_WINE_EMULATED_PREFIXES "/wine-" + std::string(cpu.wineRoot) + "-prefix";
            // The runner can be present while the root it enters is not, so missing() also looks
            // for this marker inside the root.
            build.wineReady = root + "/.complete";
            all.push_back(std::move(build));
        }
        return all;
    }();
    return targets;
}

}  // namespace

std::vector<Target> windowsTargets() {
    std::vector<Target> all = {windowsTarget()};
    all.insert(all.end(), otherWindowsTargets().begin(), otherWindowsTargets().end());
    return all;
}

const std::vector<Target>& crossTargets() {
    struct Build {
        const char* architecture;
        const char* packageCpu;
        const char* rpmArch;
        const char* emulator;
        const char* buildDir;
        int elfClass;
        const char* elfData;
        int elfMachine;
        const char* controlFlow;
        const char* appliedRelocations;
    };
    // From cmake/linux-architectures.txt, by the build.
    static const std::vector<Build> builds = {
#include "cross_targets.inc"
    };
    // Must stay below `builds`, which it reads: local statics are initialised in the order control
    // reaches them.
    static const std::vector<Target> targets = [] {
        std::vector<Target> all;
        for (const Build& build : builds) {
            std::string name = build.architecture;
            // Makes the display name from the architecture, "arm" becoming "Arm". The inner cast
            // is needed because toupper is undefined for a negative char other than EOF.
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            const std::string bin = std::string(build.buildDir) + "/bin/";
            all.push_back({.name = name,
                           .program = bin + "hi",
                           .fatalProgram = bin + "hi_fatal_test",
                           .emulator = build.emulator,
                           .startProbe = bin + "hi_start_probe",
                           .smashProbe = bin + "hi_smash_probe",
                           .relocationProbe = bin + "hi_relocation_probe",
                           .buildDir = build.buildDir,
                           .architecture = build.architecture,
                           .packageCpu = build.packageCpu,
                           .rpmArch = build.rpmArch,
                           .elfClass = build.elfClass,
                           .elfData = build.elfData,
                           .elfMachine = build.elfMachine,
                           .controlFlow = build.controlFlow,
                           .appliedRelocations = build.appliedRelocations});
        }
        return all;
    }();
    return targets;
}

// Each list holds copies, so a caller may change or filter its own without touching the shared
// targets.
std::vector<Target> allTargets() {
    std::vector<Target> all = {linuxTarget(), windowsTarget()};
    all.insert(all.end(), otherWindowsTargets().begin(), otherWindowsTargets().end());
    all.insert(all.end(), crossTargets().begin(), crossTargets().end());
    return all;
}

std::vector<Target> linuxTargets() {
    std::vector<Target> all = {linuxTarget()};
    all.insert(all.end(), crossTargets().begin(), crossTargets().end());
    return all;
}

// Wine maps drive Z: to the Unix root by default, so "/tmp/a" becomes "Z:\tmp\a". A relative path
// is first resolved against the current directory, since "Z:" without a following backslash would
// not start at the root.
std::string windowsPath(const std::string& unixPath) {
    std::string path = "Z:" + std::filesystem::absolute(unixPath).string();
    std::ranges::replace(path, '/', '\\');
    return path;
}

// An unknown name gives an empty path, which missingExecutable reports as not found at
// configuration.
std::string tool(const char* name) {
    const std::string wanted = name;
    if (wanted == "strace") {
        return HI_STRACE;
    }
    if (wanted == "valgrind") {
        return HI_VALGRIND;
    }
    if (wanted == "gdb") {
        return HI_GDB;
    }
    return {};
}

bool everythingRequired() { return HI_REQUIRE_ALL_TESTS; }

}  // namespace hitest
