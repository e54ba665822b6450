// What a shipped binary carries: the platform's protections, its version resources, and the
// files that installing and packaging produce.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "process.hpp"
#include "release_support.hpp"
#include "targets.hpp"

namespace hitest {
namespace {

namespace fs = std::filesystem;

const std::string version = HI_VERSION;

// Each protection, with the tool output that shows it.
struct HeaderCheck {
    std::string name;
    std::vector<std::string> tool;  // the binary's path is appended
    std::string pattern;            // must match somewhere in the output
    std::string absent = {};        // must match nowhere, when given
    int times = 1;                  // how often the pattern must match, at least
};

void PrintTo(const HeaderCheck& check, std::ostream* out) { *out << check.name; }

class LinuxHardeningTest : public ::testing::TestWithParam<HeaderCheck> {};

// Runs the check's tool on `binary` and looks for what it must and must not show.
void expectShown(const HeaderCheck& check, const std::string& binary) {
    std::vector<std::string> argv = check.tool;
    argv.push_back(binary);
    const std::string shown = output(argv);
    if (check.times == 1) {
        EXPECT_TRUE(contains(shown, check.pattern)) << "no /" << check.pattern << "/ in:\n" << shown;
    } else {
        const std::regex pattern(check.pattern, std::regex::multiline);
        const auto found =
            std::distance(std::sregex_iterator(shown.begin(), shown.end(), pattern), std::sregex_iterator());
        EXPECT_GE(found, check.times) << "/" << check.pattern << "/ found " << found << " times";
    }
    if (!check.absent.empty()) {
        EXPECT_FALSE(contains(shown, check.absent)) << "/" << check.absent << "/ in:\n" << shown;
    }
}

TEST_P(LinuxHardeningTest, ReleaseBinaryShowsIt) {
    HITEST_REQUIRE(missingExecutable(GetParam().tool[0], "the header tool"));
    expectShown(GetParam(), linuxTarget().program);
}

// The control-flow protection that a CPU's programs carry, as the header tool names it in their
// property note (its architecture's row of the table): Intel's CET on x86, branch target
// identification and pointer authentication on arm64. The other CPUs have none to carry.
std::vector<HeaderCheck> controlFlowChecks(const Target& target) {
    if (target.controlFlow.empty()) {
        return {};
    }
    return {HeaderCheck{"ControlFlowProtection", {HI_READELF, "-nW"}, target.controlFlow}};
}

// The native program, read by this CPU's own header tools.
std::vector<HeaderCheck> nativeChecks() {
    const std::string& architecture = linuxTarget().architecture;
    std::vector<HeaderCheck> checks = {
        // Position-independent and static: a shared object's type, with no interpreter and no libraries,
        // so the kernel alone loads it, at a random address.
        HeaderCheck{"StaticPie", {HI_READELF, "-hldW"}, R"(Type:\s+DYN)", R"(INTERP|\(NEEDED\))"},
        HeaderCheck{"NoWritableCode", {HI_READELF, "-lW"}, R"(^\s*LOAD\s.*\sR E\s)", R"(^\s*LOAD\s.*\sRWE\s)"},
        HeaderCheck{"NonExecutableStack", {HI_READELF, "-lW"}, R"(^\s*GNU_STACK\s.*\sRW\s)", R"(GNU_STACK\s.*\sRWE\s)"},
        // Its own entry, and no C library: so no fortifiable C library call can exist in it either.
        HeaderCheck{"NoCRuntime",
                    {HI_READELF, "-sW"},
                    R"(\s_start$)",
                    R"(\s(__libc_start_main|__libc_start_call_main|_dl_relocate_static_pie|__\w+_chk)$)"},
        // main keeps its code points in an array on the stack, so it loads and checks a canary: on x86-64
        // from the global guard that the start code seeds, as there is no thread block for the usual
        // %fs:0x28; elsewhere from wherever the CPU's compiler reads it, and a failed check calls the
        // handler (at its local entry on ppc64el, or its hidden local alias on i386).
        HeaderCheck{
            "StackProtector",
            {HI_OBJDUMP, "-d", "--disassemble=main"},
            architecture == "amd64" ? R"(<__stack_chk_guard>)" : R"(<__stack_chk_fail(_local)?(\+0x[0-9a-f]+)?>)"}};
    for (HeaderCheck& check : controlFlowChecks(linuxTarget())) {
        checks.push_back(std::move(check));
    }
    return checks;
}

INSTANTIATE_TEST_SUITE_P(, LinuxHardeningTest, ::testing::ValuesIn(nativeChecks()),
                         [](const ::testing::TestParamInfo<HeaderCheck>& paramInfo) { return paramInfo.param.name; });

// The same protections on every cross-built Linux program, as the (any-CPU) header tool reads them.
using CrossCheck = std::tuple<Target, HeaderCheck>;

class CrossHardeningTest : public ::testing::TestWithParam<CrossCheck> {};

TEST_P(CrossHardeningTest, ProgramShowsIt) {
    const auto& [target, check] = GetParam();
    HITEST_REQUIRE(target.missing());
    HITEST_REQUIRE(missingExecutable(check.tool[0], "the header tool"));
    expectShown(check, target.program);
}

std::vector<CrossCheck> crossChecks() {
    std::vector<CrossCheck> checks;
    for (const Target& target : crossTargets()) {
        for (const HeaderCheck& check :
             {HeaderCheck{"StaticPie", {HI_READELF, "-hldW"}, R"(Type:\s+DYN)", R"(INTERP|\(NEEDED\))"},
              HeaderCheck{"NoWritableCode", {HI_READELF, "-lW"}, R"(^\s*LOAD\s.*\sR E\s)", R"(^\s*LOAD\s.*\sRWE\s)"},
              HeaderCheck{
                  "NonExecutableStack", {HI_READELF, "-lW"}, R"(^\s*GNU_STACK\s.*\sRW\s)", R"(GNU_STACK\s.*\sRWE\s)"},
              HeaderCheck{"NoCRuntime",
                          {HI_READELF, "-sW"},
                          R"(\s_start$)",
                          R"(\s(__libc_start_main|__libc_start_call_main|_dl_relocate_static_pie|__\w+_chk)$)"},
              // The failure handler stays in the link only where protected code calls it (--gc-sections).
              HeaderCheck{"StackProtector", {HI_READELF, "-sW"}, R"(\s__stack_chk_fail$)"}}) {
            checks.emplace_back(target, check);
        }
        for (const HeaderCheck& check : controlFlowChecks(target)) {
            checks.emplace_back(target, check);
        }
    }
    return checks;
}

INSTANTIATE_TEST_SUITE_P(, CrossHardeningTest, ::testing::ValuesIn(crossChecks()),
                         [](const ::testing::TestParamInfo<CrossCheck>& paramInfo) {
                             return std::get<0>(paramInfo.param).name + "_" + std::get<1>(paramInfo.param).name;
                         });

// Each Linux program's ELF identification and machine, from its first bytes: the class, byte order
// and e_machine of its architecture's row of the table, which the emulated roots' binfmt_misc
// entries match too (harness/foreign-root.sh). The native program and every cross-built one.
class ElfHeaderTest : public ::testing::TestWithParam<Target> {};

TEST_P(ElfHeaderTest, IsItsArchitecturesMachine) {
    const Target& target = GetParam();
    ASSERT_TRUE(target.elfClass == 32 || target.elfClass == 64) << "elf-class " << target.elfClass;
    ASSERT_TRUE(target.elfData == "little" || target.elfData == "big") << "elf-data " << target.elfData;
    std::ifstream file(target.program, std::ios::binary);
    HITEST_REQUIRE(file ? std::string() : target.program + " is not built here");
    std::string header(20, '\0');
    file.read(header.data(), static_cast<std::streamsize>(header.size()));
    ASSERT_EQ(file.gcount(), 20) << target.program;
    const auto byte = [&header](std::size_t index) {
        return static_cast<unsigned>(static_cast<unsigned char>(header[index]));
    };
    ASSERT_EQ(header.substr(0, 4), "\x7F\x45LF") << target.program << " is not an ELF file";
    EXPECT_EQ(byte(4), target.elfClass == 64 ? 2U : 1U) << "EI_CLASS of " << target.program;
    const bool little = target.elfData == "little";
    EXPECT_EQ(byte(5), little ? 1U : 2U) << "EI_DATA of " << target.program;
    const unsigned machine = little ? byte(18) | byte(19) << 8U : byte(18) << 8U | byte(19);
    EXPECT_EQ(machine, static_cast<unsigned>(target.elfMachine)) << "e_machine of " << target.program;
}

INSTANTIATE_TEST_SUITE_P(, ElfHeaderTest, ::testing::ValuesIn(linuxTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

// With no loader, nothing applies a relocation but the CPU's own start code, and that only the kind
// it knows (its row of the table): anything else would be left undone. Where the CPU's start code applies
// none (amd64 among them), there are none, so no pointer sits in writable memory waiting to be
// fixed up. The native program and every cross-built one, each with its own CPU's allowance.
class RelocationTest : public ::testing::TestWithParam<Target> {};

TEST_P(RelocationTest, OnlyWhatTheStartCodeApplies) {
    const Target& target = GetParam();
    HITEST_REQUIRE(target.missing());
    const std::string shown = output({HI_READELF, "-rW", target.program});
    std::set<std::string> types;
    const std::regex entry(R"(\s[0-9a-f]+\s+[0-9a-f]+\s+(R_\w+))");
    for (auto match = std::sregex_iterator(shown.begin(), shown.end(), entry); match != std::sregex_iterator();
         ++match) {
        types.insert((*match)[1]);
    }
    if (types.empty()) {
        EXPECT_TRUE(contains(shown, "There are no relocations in this file")) << shown;
    }
    for (const std::string& type : types) {
        EXPECT_EQ(type, target.appliedRelocations) << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(, RelocationTest, ::testing::ValuesIn(linuxTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

// And those it applies are applied before main: a probe whose text is reached only through an
// address that such a relocation sets prints that text, where the CPU's start code applies them.
class AppliedRelocationTest : public ::testing::TestWithParam<Target> {};

std::vector<Target> targetsApplyingRelocations() {
    std::vector<Target> applying;
    std::ranges::copy_if(linuxTargets(), std::back_inserter(applying),
                         [](const Target& target) { return !target.appliedRelocations.empty(); });
    return applying;
}

TEST_P(AppliedRelocationTest, SetsTheAddressBeforeMainReadsIt) {
    const Target& target = GetParam();
    HITEST_REQUIRE(target.missing());
    HITEST_REQUIRE(missingExecutable(target.relocationProbe, target.name + " relocation probe"));
    const std::string shown = output({HI_READELF, "-rW", target.relocationProbe});
    ASSERT_TRUE(contains(shown, "\\s" + target.appliedRelocations + "\\s"))
        << "not tried, since the probe has no " << target.appliedRelocations << " to apply:\n"
        << shown;
    const Outcome outcome = run({.argv = target.command(target.relocationProbe), .environment = {}});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.err;
    EXPECT_EQ(outcome.out, "relocated\n");
}

INSTANTIATE_TEST_SUITE_P(, AppliedRelocationTest, ::testing::ValuesIn(targetsApplyingRelocations()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

// The build's own relocation check (cmake/CheckNoRelocations.cmake), which fails a link that left a
// relocation for a loader nobody runs, shown binaries that have some: the dynamically linked twin,
// and armel's hi, whose one kind its start code applies only where the check is told so.
struct RelocationCheckCase {
    std::string name;
    std::string binary;
    std::string applied;  // the relocation types the check lets pass
    bool passes;
};

void PrintTo(const RelocationCheckCase& check, std::ostream* out) { *out << check.name; }

class RelocationCheckTest : public ::testing::TestWithParam<RelocationCheckCase> {};

TEST_P(RelocationCheckTest, FailsTheBuildOnARelocationNothingApplies) {
    const RelocationCheckCase& check = GetParam();
    HITEST_REQUIRE(missingExecutable(HI_READELF, "readelf"));
    HITEST_REQUIRE(missingExecutable(check.binary, check.name + " binary"));
    // The check deletes a binary it fails, so that a rebuild cannot take it for up to date.
    const ScratchDir scratch("relocation-check");
    const fs::path copy = scratch.path() / "binary";
    fs::copy_file(check.binary, copy);

    const Outcome outcome = run({.argv = {HI_CMAKE, std::string("-DREADELF=") + HI_READELF, "-DBINARY=" + copy.string(),
                                          "-DAPPLIED=" + check.applied, "-P", HI_CHECK_NO_RELOCATIONS},
                                 .environment = {"PATH=/usr/bin:/bin"}});

    ASSERT_TRUE(outcome.exited);
    if (check.passes) {
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_TRUE(fs::exists(copy));
    } else {
        EXPECT_NE(outcome.exitStatus, 0);
        // CMake wraps the message at word boundaries that move with the scratch path's length.
        EXPECT_TRUE(contains(outcome.err, R"(has\s+relocations,\s+which\s+nothing\s+would\s+apply\s+at\s+start-up)"))
            << outcome.err;
        EXPECT_TRUE(contains(outcome.err, R"(\sR_[A-Z0-9_]+)")) << "the relocations are not listed:\n" << outcome.err;
        EXPECT_FALSE(fs::exists(copy));
    }
}

std::vector<RelocationCheckCase> relocationCheckCases() {
    std::vector<RelocationCheckCase> cases = {
        {.name = "Release",
         .binary = linuxTarget().program,
         .applied = linuxTarget().appliedRelocations,
         .passes = true},
        {.name = "DynamicTwin", .binary = HI_DYNAMIC_PROGRAM, .applied = "", .passes = false},
    };
    for (const Target& target : crossTargets()) {
        if (target.architecture == "armel") {
            cases.push_back({.name = "ArmelNothingApplied", .binary = target.program, .applied = "", .passes = false});
            cases.push_back({.name = "ArmelItsOwnApplied",
                             .binary = target.program,
                             .applied = target.appliedRelocations,
                             .passes = true});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(, RelocationCheckTest, ::testing::ValuesIn(relocationCheckCases()),
                         [](const ::testing::TestParamInfo<RelocationCheckCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// _FORTIFY_SOURCE leaves no mark on a binary whose code makes no fortifiable call, so it is checked
// where it takes effect: on every compile of the program's sources.
TEST(LinuxHardening, EveryProgramSourceIsCompiledFortifiedAndStackProtected) {
    const std::string commands = readFile(HI_COMPILE_COMMANDS);
    const std::regex entry(R"re("command":\s*"([^"]*)",\s*"file":\s*"([^"]*/src/[^"]*)")re");
    int programSources = 0;
    for (auto match = std::sregex_iterator(commands.begin(), commands.end(), entry); match != std::sregex_iterator();
         ++match) {
        const std::string command = (*match)[1];
        ++programSources;
        EXPECT_TRUE(contains(command, "-D_FORTIFY_SOURCE=3")) << (*match)[2];
        EXPECT_TRUE(contains(command, "-fstack-protector-strong")) << (*match)[2];
    }
    EXPECT_GE(programSources, 3);
}

// Each Windows build's headers as llvm-readobj shows them, against what the platform's own
// compiler gives a console program: its CPU, KERNEL32 alone, ASLR (high-entropy on 64-bit CPUs) with
// base relocations, DEP, Terminal Server awareness, a load configuration whose security cookie the
// loader sets (CookieTest shows it is the stack protector's guard), Control Flow Guard with its
// function table, and CET shadow-stack compatibility on x86-64.
struct PeCheck {
    HeaderCheck check;        // its tool is llvm-readobj's options
    std::string cpus = ".*";  // the Windows targets it applies to, by name
};

using PeParam = std::tuple<Target, HeaderCheck>;

class WindowsPeTest : public ::testing::TestWithParam<PeParam> {};

TEST_P(WindowsPeTest, HiExeShowsIt) {
    const auto& [target, check] = GetParam();
    HITEST_REQUIRE(missingExecutable(target.program, target.name + " program"));
    HITEST_REQUIRE(missingExecutable(check.tool[0], "the PE header tool"));
    expectShown(check, target.program);
}

const std::string readobj = HI_LLVM_READOBJ;
const std::string resources = HI_WINDRES;
const std::string disassembler = HI_LLVM_OBJDUMP;

std::vector<PeParam> peParams() {
    const std::string sixtyFourBit = "Windows|WindowsArm64";
    const std::vector<PeCheck> checks = {
        {{"ConsoleSubsystem", {readobj, "--file-headers"}, R"(Subsystem: IMAGE_SUBSYSTEM_WINDOWS_CUI \(0x3\))"}},
        {{"DynamicBase", {readobj, "--file-headers"}, R"(\s IMAGE_DLL_CHARACTERISTICS_DYNAMIC_BASE )"}},
        {{"HighEntropyVa", {readobj, "--file-headers"}, R"(\s IMAGE_DLL_CHARACTERISTICS_HIGH_ENTROPY_VA )"},
         sixtyFourBit},
        {{"NxCompat", {readobj, "--file-headers"}, R"(\s IMAGE_DLL_CHARACTERISTICS_NX_COMPAT )"}},
        // 32-bit x86 keeps its exception handlers in a table the loader checks (SafeSEH), or says it
        // has none; hi.exe has none.
        {{"NoSeh", {readobj, "--file-headers"}, R"(\s IMAGE_DLL_CHARACTERISTICS_NO_SEH )"}, "WindowsX86"},
        {{"TerminalServerAware",
          {readobj, "--file-headers"},
          R"(\s IMAGE_DLL_CHARACTERISTICS_TERMINAL_SERVER_AWARE )"}},
        {{"ControlFlowGuard", {readobj, "--file-headers"}, R"(\s IMAGE_DLL_CHARACTERISTICS_GUARD_CF )"}},
        // Self-contained and without a C runtime: KERNEL32 alone.
        {{"Kernel32Only",
          {readobj, "--coff-imports"},
          R"(^\s*Name: KERNEL32\.dll$)",
          R"(^\s*Name: (?!KERNEL32\.dll$))"}},
        // Windows moves an executable only when it has base relocations, however DYNAMIC_BASE is set.
        {{"BaseRelocations", {readobj, "--coff-basereloc"}, R"(Type: DIR64)"}, sixtyFourBit},
        {{"BaseRelocations", {readobj, "--coff-basereloc"}, R"(Type: HIGHLOW)"}, "WindowsX86"},
        {{"NoTimestamp", {readobj, "--file-headers"}, R"(TimeDateStamp: 1970-01-01 00:00:00 \(0x0\))"}},
        {{"SecurityCookie", {readobj, "--coff-load-config"}, R"(SecurityCookie: 0x[0-9A-F]*[1-9A-F])"}},
        {{"GuardFunctionTable",
          {readobj, "--coff-load-config"},
          R"(GuardCFCheckFunction: 0x[0-9A-F]*[1-9A-F][\s\S]*GuardCFFunctionCount: [1-9][\s\S]*)"
          R"(GuardFlags \[[^\]]*CF_FUNCTION_TABLE_PRESENT[^\]]*CF_INSTRUMENTED)"}},
        {{"CetCompatible", {readobj, "--coff-debug-directory"}, R"(IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT)"},
         "Windows"},
        // The console path converts the line from UTF-8 (code page 65001, 0xFDE9) on every CPU, as its
        // compiled calls to MultiByteToWideChar pass it in the first argument: twice, for the length
        // and for the text. (Where no Wine here runs a CPU's build, this is what shows it.)
        {{"ConsoleTextFromUtf8", {disassembler, "-d"}, R"(movl\s+\$0xfde9, %ecx)", {}, 2}, "Windows"},
        {{"ConsoleTextFromUtf8", {disassembler, "-d"}, R"(pushl\s+\$0xfde9)", {}, 2}, "WindowsX86"},
        {{"ConsoleTextFromUtf8", {disassembler, "-d"}, R"(mov\s+w0, #0xfde9)", {}, 2}, "WindowsArm64"},
        {{"VersionAndManifestResources",
          {readobj, "--coff-resources"},
          R"(Type: VERSIONINFO \(ID 16\)[\s\S]*Type: MANIFEST \(ID 24\))"}},
        // The resources' contents, from the one source every CPU's build compiles (windres reads
        // x86-64 images; WindowsImageTest reads the version on every CPU).
        {{"VersionStrings",
          {resources, "-O", "rc", "-i"},
          R"(VALUE "FileVersion", ")" + version + R"("[\s\S]*VALUE "ProductVersion", ")" + version + "\""},
         "Windows"},
        {{"Names",
          {resources, "-O", "rc", "-i"},
          R"(VALUE "FileDescription", "Prints U\+1F469[^"]*"[\s\S]*VALUE "LegalCopyright", "Copyright[^"]*MIT)"
          R"([^"]*"[\s\S]*VALUE "OriginalFilename", "hi\.exe"[\s\S]*VALUE "ProductName", "hi")"},
         "Windows"},
        {{"ManifestAsInvoker",
          {resources, "-O", "rc", "-i"},
          R"(1 24 /\* RT_MANIFEST \*/[\s\S]*requestedExecutionLevel level=""asInvoker"")"},
         "Windows"},
        {{"ManifestWindows10And11",
          {resources, "-O", "rc", "-i"},
          R"(supportedOS Id=""\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"")"},
         "Windows"},
    };
    std::vector<PeParam> params;
    for (const Target& target : windowsTargets()) {
        std::ostringstream machine;
        machine << std::hex << std::uppercase << target.peMachine;
        params.emplace_back(target, HeaderCheck{"Machine",
                                                {readobj, "--file-headers"},
                                                R"(Machine: IMAGE_FILE_MACHINE_\w+ \(0x)" + machine.str() + R"(\))"});
        for (const PeCheck& check : checks) {
            if (std::regex_match(target.name, std::regex(check.cpus))) {
                params.emplace_back(target, check.check);
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(, WindowsPeTest, ::testing::ValuesIn(peParams()),
                         [](const ::testing::TestParamInfo<PeParam>& paramInfo) {
                             return std::get<0>(paramInfo.param).name + "_" + std::get<1>(paramInfo.param).name;
                         });

// The `size`-byte word at `offset` of a Windows image: little-endian on every Windows CPU.
std::uint64_t littleEndian(const std::string& bytes, std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8U) | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return value;
}

// The security cookie as it lies in the file, read where the load configuration points, as the
// loader finds it: Windows replaces it at load only when it holds the platform's documented
// default for the CPU; any other value is taken as set already, and every process would run with
// that one known cookie. CookieTest shows that the loader (Wine's) then replaces it.
struct CookieDefault {
    int machine;
    std::uint64_t value;
    std::size_t size;
};

// Where a virtual address of the image lies in its file, from llvm-readobj's section table.
std::uint64_t fileOffsetOf(const std::string& program, std::uint64_t address) {
    const std::string headers = output({readobj, "--file-headers", "--sections", program});
    std::smatch match;
    EXPECT_TRUE(std::regex_search(headers, match, std::regex(R"(ImageBase: 0x([0-9A-F]+))")));
    const std::uint64_t relative = address - std::stoull(match[1], nullptr, 16);
    const std::regex section(
        R"(VirtualSize: 0x([0-9A-F]+)\s+VirtualAddress: 0x([0-9A-F]+)\s+RawDataSize: ([0-9]+)\s+PointerToRawData: 0x([0-9A-F]+))");
    for (auto it = std::sregex_iterator(headers.begin(), headers.end(), section); it != std::sregex_iterator(); ++it) {
        const std::uint64_t start = std::stoull((*it)[2], nullptr, 16);
        const std::uint64_t rawSize = std::stoull((*it)[3]);
        if (relative >= start && relative < start + rawSize) {
            return std::stoull((*it)[4], nullptr, 16) + (relative - start);
        }
    }
    ADD_FAILURE() << "no section of " << program << " holds 0x" << std::hex << address;
    return 0;  // the headers, never the cookie
}

class WindowsCookieTest : public ::testing::TestWithParam<Target> {};

TEST_P(WindowsCookieTest, FileHoldsThePlatformDefault) {
    const Target& target = GetParam();
    HITEST_REQUIRE(missingExecutable(target.program, target.name + " program"));
    HITEST_REQUIRE(missingExecutable(readobj, "llvm-readobj"));
    // The defaults as Microsoft documents them for /GS (the CRT's __security_cookie).
    // By PE machine: AMD64, ARM64 and I386.
    const std::vector<CookieDefault> defaults = {
        {0x8664, 0x00002B992DDFA232U, 8}, {0xAA64, 0x00002B992DDFA232U, 8}, {0x14C, 0xBB40E64EU, 4}};
    const auto expected = std::ranges::find(defaults, target.peMachine, &CookieDefault::machine);
    ASSERT_NE(expected, defaults.end()) << std::hex << target.peMachine;

    std::smatch match;
    const std::string configuration = output({readobj, "--coff-load-config", target.program});
    ASSERT_TRUE(std::regex_search(configuration, match, std::regex(R"(SecurityCookie: 0x([0-9A-F]+))")))
        << configuration;
    const std::uint64_t offset = fileOffsetOf(target.program, std::stoull(match[1], nullptr, 16));
    ASSERT_NE(offset, 0U);
    const std::string image = readFile(target.program);
    ASSERT_LE(offset + expected->size, image.size());
    // Within the file, as just checked: on a 32-bit machine too it fits a size_t.
    const std::uint64_t word = littleEndian(image, static_cast<std::size_t>(offset), expected->size);
    EXPECT_EQ(word, expected->value) << std::hex << "the file's cookie is 0x" << word;
}

INSTANTIATE_TEST_SUITE_P(, WindowsCookieTest, ::testing::ValuesIn(windowsTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

// What the loader and Explorer read of each hi.exe's own bytes, on every CPU: the header checksum,
// which must be the one the file's bytes give (as a release image carries it, and as a signature's
// removal writes it), and the version resource, which must be the project's.
class WindowsImageTest : public ::testing::TestWithParam<Target> {};

// The PE checksum as Windows computes it (ImageHlp's CheckSumMappedFile): the file's 16-bit words
// added with their carries folded back, the checksum field itself left out, plus the file's length.
std::uint64_t peChecksum(const std::string& image, std::size_t checksumOffset) {
    std::uint64_t sum = 0;
    for (std::size_t offset = 0; offset < image.size(); offset += 2) {
        if (offset == checksumOffset || offset == checksumOffset + 2) {
            continue;
        }
        sum += littleEndian(image, offset, std::min<std::size_t>(2, image.size() - offset));
        sum = (sum & 0xFFFFU) + (sum >> 16U);
    }
    sum = (sum & 0xFFFFU) + (sum >> 16U);
    return (sum + image.size()) & 0xFFFFFFFFU;
}

TEST_P(WindowsImageTest, HeaderChecksumIsTheOneItsBytesGive) {
    const Target& target = GetParam();
    HITEST_REQUIRE(missingExecutable(target.program, target.name + " program"));
    const std::string image = readFile(target.program);
    ASSERT_GT(image.size(), 0x400U);
    // The optional header follows the 4-byte signature and the 20-byte file header; its checksum
    // lies 64 bytes in, for PE32 and PE32+ alike.
    const std::size_t checksumOffset = static_cast<std::size_t>(littleEndian(image, 0x3C, 4)) + 4 + 20 + 64;
    const std::uint64_t stored = littleEndian(image, checksumOffset, 4);
    EXPECT_NE(stored, 0U) << "no header checksum";
    EXPECT_EQ(stored, peChecksum(image, checksumOffset))
        << std::hex << "the header says 0x" << stored << ", the bytes give 0x" << peChecksum(image, checksumOffset);
}

// The UTF-16 value that follows the key `name` in the version resource's string table, as ASCII.
std::string versionString(const std::string& image, const std::string& name) {
    std::string key;
    for (const char c : name + '\0') {
        key += c;
        key += '\0';
    }
    std::size_t offset = image.find(key);
    if (offset == std::string::npos) {
        return "(no " + name + ")";
    }
    offset += key.size();
    while (offset + 1 < image.size() && image[offset] == '\0' && image[offset + 1] == '\0') {
        offset += 2;  // the value starts on a 32-bit boundary
    }
    std::string value;
    for (; offset + 1 < image.size() && (image[offset] != '\0' || image[offset + 1] != '\0'); offset += 2) {
        value += image[offset];
    }
    return value;
}

TEST_P(WindowsImageTest, VersionResourceIsTheProjects) {
    const Target& target = GetParam();
    HITEST_REQUIRE(missingExecutable(target.program, target.name + " program"));
    const std::string image = readFile(target.program);
    // The project's version, major.minor.patch, as Windows' four 16-bit parts (the fourth 0).
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(version, parts, std::regex(R"(([0-9]+)\.([0-9]+)\.([0-9]+))"))) << version;
    const auto part = [&parts](std::size_t i) { return static_cast<std::uint64_t>(std::stoul(parts[i])); };
    const std::uint64_t mostSignificant = (part(1) << 16U) | part(2);
    const std::uint64_t leastSignificant = part(3) << 16U;

    // VS_FIXEDFILEINFO, found by its signature: the file's and the product's versions.
    const std::size_t fixed = image.find(std::string("\xBD\x04\xEF\xFE", 4));
    ASSERT_NE(fixed, std::string::npos) << "no VS_FIXEDFILEINFO";
    EXPECT_EQ(littleEndian(image, fixed + 8, 4), mostSignificant) << "FileVersion's major and minor";
    EXPECT_EQ(littleEndian(image, fixed + 12, 4), leastSignificant) << "FileVersion's patch and build";
    EXPECT_EQ(littleEndian(image, fixed + 16, 4), mostSignificant) << "ProductVersion's major and minor";
    EXPECT_EQ(littleEndian(image, fixed + 20, 4), leastSignificant) << "ProductVersion's patch and build";
    EXPECT_EQ(versionString(image, "FileVersion"), version);
    EXPECT_EQ(versionString(image, "ProductVersion"), version);
}

INSTANTIATE_TEST_SUITE_P(, WindowsImageTest, ::testing::ValuesIn(windowsTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

// Every source of hi.exe is compiled with the stack protector and Control Flow Guard's checks, in
// each Windows tree, as its compile commands give them: the link's options alone would still mark
// an image whose code has no checks.
class WindowsCompileTest : public ::testing::TestWithParam<Target> {};

TEST_P(WindowsCompileTest, EveryProgramSourceIsStackProtectedAndGuarded) {
    const Target& target = GetParam();
    const std::string commandsFile = target.buildDir + "/compile_commands.json";
    HITEST_REQUIRE(missingExecutable(target.program, target.name + " program"));
    const std::string commands = readFile(commandsFile);
    // hi.exe's objects: its own and the platform layer's as it links it.
    const std::regex entry(
        R"re("command":\s*"([^"]*-o src/CMakeFiles/(?:hi|hi_platform_no_runtime)\.dir/[^"]*)",\s*"file":\s*"([^"]*)")re");
    std::set<std::string> programSources;
    for (auto match = std::sregex_iterator(commands.begin(), commands.end(), entry); match != std::sregex_iterator();
         ++match) {
        const std::string command = (*match)[1];
        programSources.insert((*match)[2]);
        EXPECT_TRUE(contains(command, " -fstack-protector-strong( |$)")) << (*match)[2];
        EXPECT_TRUE(contains(command, " -mguard=cf( |$)")) << (*match)[2];
    }
    // The entry, the printer and the load configuration at least.
    for (const char* source : {"/src/main.cpp", "/src/platform/windows/start.cpp", "/src/platform/output.cpp"}) {
        EXPECT_TRUE(
            std::ranges::any_of(programSources, [source](const std::string& file) { return file.ends_with(source); }))
            << source << " is not among " << commandsFile << "'s sources";
    }
}

INSTANTIATE_TEST_SUITE_P(, WindowsCompileTest, ::testing::ValuesIn(windowsTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

// The import lists are read when the build is configured: each Windows tree configures again when
// one changes, as its build.ninja's rule for itself says, so an edit never links with a stale list.
// CMake 4 names more outputs of that rule beside build.ninja (its cmake_install.cmake files).
TEST_P(WindowsCompileTest, ConfiguresAgainWhenAnImportListChanges) {
    const Target& target = GetParam();
    HITEST_REQUIRE(missingExecutable(target.program, target.name + " program"));
    const std::string ninja = readFile(target.buildDir + "/build.ninja");
    std::smatch rule;
    ASSERT_TRUE(std::regex_search(ninja, rule, std::regex(R"(\nbuild build\.ninja[^:\n]*: RERUN_CMAKE \|([^\n]*))")));
    const std::string inputs = rule[1];
    for (const char* list : {"/src/platform/windows/kernel32.def", "/tests/windows/console_probe.def"}) {
        EXPECT_TRUE(contains(inputs, std::string(" [^ ]*") + list + "( |$)")) << list << " does not configure again";
    }
}

// Installing and packaging, from this tree and from the Windows one.
struct Shipment {
    std::string name;
    std::string buildDir;
    std::string package;              // the archive `--target package` makes
    std::set<std::string> installed;  // what `cmake --install` puts under its prefix, and the archive holds
};

void PrintTo(const Shipment& shipment, std::ostream* out) { *out << shipment.name; }

class ShipmentTest : public ::testing::TestWithParam<Shipment> {
protected:
    void SetUp() override {
        for (const Target& target : allTargets()) {
            if (target.name == GetParam().name) {
                HITEST_REQUIRE(missingExecutable(target.program, target.name + " program"));
            }
        }
    }
};

TEST_P(ShipmentTest, InstallPutsTheProgramAndItsDocumentsInPlace) {
    const ScratchDir prefix("hi-install");
    output({HI_CMAKE, "--install", GetParam().buildDir, "--prefix", prefix.path().string()});
    EXPECT_EQ(filesUnder(prefix.path()), GetParam().installed);
}

TEST_P(ShipmentTest, ArchiveHoldsWhatInstallInstalls) {
    const ScratchDir packages("hi-package");
    output({HI_CPACK, "--config", GetParam().buildDir + "/CPackConfig.cmake", "-B", packages.path().string()});
    const fs::path archive = packages.path() / GetParam().package;
    ASSERT_TRUE(fs::exists(archive)) << "cpack made: " << ::testing::PrintToString(filesUnder(packages.path()));

    const ScratchDir unpacked("hi-unpacked");
    const Outcome extraction =
        run({.argv = {HI_CMAKE, "-E", "chdir", unpacked.path().string(), HI_CMAKE, "-E", "tar", "xf", archive.string()},
             .environment = {"PATH=/usr/bin:/bin"}});
    ASSERT_EQ(extraction.exitStatus, 0) << extraction.err;
    const std::string name = archive.filename().string();
    const std::string root = name.substr(0, name.find(name.ends_with(".zip") ? ".zip" : ".tar.gz")) + "/";
    std::set<std::string> expected;
    for (const std::string& file : GetParam().installed) {
        expected.insert(root + file);
    }
    EXPECT_EQ(filesUnder(unpacked.path()), expected);
}

// The native and cross-built Linux programs ship alike, each in a tarball named for its CPU.
std::vector<Shipment> shipments() {
    std::vector<Shipment> all;
    for (const Target& target : linuxTargets()) {
        all.push_back({target.name,
                       target.buildDir,
                       "hi-" + version + "-Linux-" + target.packageCpu + ".tar.gz",
                       {"bin/hi", "share/doc/hi/LICENSE", "share/doc/hi/README.md", "share/man/man1/hi.1"}});
    }
    for (const Target& target : windowsTargets()) {
        all.push_back({target.name,
                       target.buildDir,
                       "hi-" + version + "-" + target.packageCpu + ".zip",
                       {"bin/hi.exe", "share/doc/hi/LICENSE", "share/doc/hi/README.txt"}});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(, ShipmentTest, ::testing::ValuesIn(shipments()),
                         [](const ::testing::TestParamInfo<Shipment>& paramInfo) { return paramInfo.param.name; });

// A zip packed without SOURCE_DATE_EPOCH is the same whenever it is packed, whatever the times
// of the built files: its entries take the last commit's time. The hi.exe in it carries no time
// stamp either (the strip step keeps the link's 0).
class WindowsZipTest : public ::testing::TestWithParam<Target> {};

TEST_P(WindowsZipTest, SameWithoutSourceDateEpochAndUnstamped) {
    const Target& target = GetParam();
    HITEST_REQUIRE(missingExecutable(target.program, target.name + " program"));
    HITEST_REQUIRE(missingExecutable(readobj, "llvm-readobj"));
    const std::string zip = "hi-" + version + "-" + target.packageCpu + ".zip";
    const auto pack = [&target, &zip](const fs::path& into) {
        const Outcome outcome =
            run({.argv = {HI_CPACK, "--config", target.buildDir + "/CPackConfig.cmake", "-B", into.string()},
                 .environment = {"PATH=/usr/bin:/bin"}});
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.out << outcome.err;
        return readFile((into / zip).string());
    };

    const ScratchDir first("hi-zip-first");
    const ScratchDir second("hi-zip-second");
    const auto built = fs::last_write_time(target.program);
    const std::string before = pack(first.path());
    fs::last_write_time(target.program, built + std::chrono::hours(1));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // a zip's times are in steps of two seconds
    const std::string after = pack(second.path());
    fs::last_write_time(target.program, built);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(before == after) << "the zip changed with the program's file time";

    const ScratchDir unpacked("hi-zip-unpacked");
    output({HI_CMAKE, "-E", "chdir", unpacked.path().string(), HI_CMAKE, "-E", "tar", "xf",
            (first.path() / zip).string()});
    const fs::path root = unpacked.path() / zip.substr(0, zip.size() - 4);
    EXPECT_TRUE(contains(output({readobj, "--file-headers", (root / "bin/hi.exe").string()}),
                         R"(TimeDateStamp: 1970-01-01 00:00:00 \(0x0\))"));

    // Its README.txt names the CPU this zip is for, as Windows users name it (its row's name).
    ASSERT_FALSE(target.windowsCpuName.empty()) << target.packageCpu;
    const std::string readme = readFile((root / "share/doc/hi/README.txt").string());
    EXPECT_EQ(readme.substr(0, readme.find('\n')), "hi " + version + " for Windows (" + target.windowsCpuName + ")\r");
}

INSTANTIATE_TEST_SUITE_P(, WindowsZipTest, ::testing::ValuesIn(windowsTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace hitest
