// The manual page and the Debian package, as Debian's own tools see them: lint, lintian, and an
// install and purge with dpkg into a scratch root, away from this machine's package database.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "release_support.hpp"
#include "targets.hpp"

namespace hitest {
namespace {

namespace fs = std::filesystem;

const std::string manualPage = HI_MANUAL_PAGE;

// Lines of `text` that are not about this machine's own manual database: mandoc's lint also says
// which pages named under SEE ALSO it could not find installed here, which depends on the machine.
std::string pageDiagnostics(const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, std::regex(R"(mandoc\.db lacks \S+ entry)"))) {
            kept += line + "\n";
        }
    }
    return kept;
}

struct ManualCheck {
    std::string name;
    std::vector<std::string> argv;  // the page's path is appended
    std::string locale;
};

void PrintTo(const ManualCheck& check, std::ostream* out) { *out << check.name; }

class ManualPageTest : public ::testing::TestWithParam<ManualCheck> {};

TEST_P(ManualPageTest, RendersWithoutAWord) {
    std::vector<std::string> argv = GetParam().argv;
    HITEST_REQUIRE(missingExecutable(argv[0], argv[0]));
    argv.push_back(manualPage);
    const Outcome outcome =
        run({.argv = argv, .environment = {"PATH=/usr/bin:/bin", "LC_ALL=" + GetParam().locale, "MANWIDTH=80"}});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << "status " << outcome.exitStatus;
    EXPECT_EQ(pageDiagnostics(outcome.err), "");
    if (GetParam().name == "MandocLint") {
        EXPECT_EQ(pageDiagnostics(outcome.out), "");
    } else {
        EXPECT_TRUE(contains(outcome.out, R"(F0 9F 91 A9 0A)")) << outcome.out;
    }
}

INSTANTIATE_TEST_SUITE_P(, ManualPageTest,
                         ::testing::Values(ManualCheck{"MandocLint", {HI_MANDOC, "-Tlint"}, "C.UTF-8"},
                                           ManualCheck{"ManInAsciiLocale", {HI_MAN, "--warnings", "-l"}, "C"},
                                           ManualCheck{"ManInUtf8Locale", {HI_MAN, "--warnings", "-l"}, "C.UTF-8"}),
                         [](const ::testing::TestParamInfo<ManualCheck>& paramInfo) { return paramInfo.param.name; });

// Each Linux build's Debian package.
class DebianPackageTest : public PackageTest {
protected:
    void SetUp() override {
        HITEST_REQUIRE(missingExecutable(HI_DPKG_DEB, "dpkg-deb"));
        HITEST_REQUIRE(GetParam().missing());
        makePackage("DEB", "hi_" HI_VERSION "-1_" + GetParam().architecture + ".deb");
    }
};

TEST_P(DebianPackageTest, ControlFieldsAreDebians) {
    const std::string control = output({HI_DPKG_DEB, "--field", package()});
    for (const std::string& field : std::vector<std::string>{
             "^Package: hi$", "^Version: " HI_VERSION "-1$", "^Architecture: " + GetParam().architecture + "$",
             "^Section: utils$", "^Priority: optional$", "^Maintainer: [^<]+ <[^@>]+@[^>]+>$",
             // A one-line synopsis, then an extended description on indented lines.
             "^Description: [Pp]rint the character U\\+1F469 WOMAN on a line of its own\n .+\n .+"}) {
        EXPECT_TRUE(contains(control, field)) << "no /" << field << "/ in:\n" << control;
    }
    // Static: it needs nothing on the machine.
    EXPECT_FALSE(contains(control, "^(Pre-)?Depends:")) << control;
    EXPECT_TRUE(contains(output({HI_DPKG_DEB, "--info", package()}), R"(\smd5sums\s)"));
}

TEST_P(DebianPackageTest, HoldsTheProgramItsPageAndItsPapersOwnedByRoot) {
    // dpkg-deb --contents lists like tar: mode, owner/group, size, date, time, path.
    std::map<std::string, std::string> entries;
    std::istringstream listing(output({HI_DPKG_DEB, "--contents", package()}));
    for (std::string line; std::getline(listing, line);) {
        std::istringstream fields(line);
        std::string mode;
        std::string owner;
        std::string size;
        std::string date;
        std::string time;
        std::string path;
        fields >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        if (mode[0] != 'd') {
            entries[path] = mode;
        }
    }
    EXPECT_EQ(entries, (std::map<std::string, std::string>{
                           {"./usr/bin/hi", "-rwxr-xr-x"},
                           {"./usr/share/doc/hi/README.md", "-rw-r--r--"},
                           {"./usr/share/doc/hi/changelog.Debian.gz", "-rw-r--r--"},
                           {"./usr/share/doc/hi/copyright", "-rw-r--r--"},
                           {"./usr/share/lintian/overrides/hi", "-rw-r--r--"},
                           {"./usr/share/man/man1/hi.1.gz", "-rw-r--r--"},
                       }));
}

TEST_P(DebianPackageTest, LintianFindsNothing) {
    HITEST_REQUIRE(missingExecutable(HI_LINTIAN, "lintian"));
    // Lintian leaves caches in its temporary directory: this one goes with the test.
    const ScratchDir temporary("hi-lintian");
    const Outcome outcome =
        run({.argv = {HI_LINTIAN, "--fail-on", "error,warning", package()},
             .environment = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "TMPDIR=" + temporary.path().string()},
             .timeout = std::chrono::seconds(300)});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

// Installs into, and purges from, a root of the test's own with a package database of its own.
TEST_P(DebianPackageTest, InstallsAndPurgesCleanly) {
    HITEST_REQUIRE(missingExecutable(HI_DPKG, "dpkg"));
    HITEST_REQUIRE(missingExecutable(HI_MAN, "man"));
    const ScratchDir root("hi-dpkg-root");
    const fs::path database = root.path() / "var/lib/dpkg";
    for (const char* dir : {"info", "updates", "triggers"}) {
        fs::create_directories(database / dir);
    }
    for (const char* file : {"status", "available"}) {
        std::ofstream(database / file).flush();
    }
    const auto dpkg = [&root](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {HI_DPKG, "--root=" + root.path().string(), "--log=/dev/null",
                                         "--force-not-root"};
        argv.insert(argv.end(), args.begin(), args.end());
        const Outcome outcome = run({.argv = argv, .environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"}});
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.out << outcome.err;
    };

    // The scratch root is this machine's architecture as far as dpkg knows; the program is run
    // through its emulator where it is another's.
    dpkg({"--force-architecture", "--install", package()});
    expectInstalledProgramAndPage(root.path());

    dpkg({"--purge", "hi"});
    EXPECT_EQ(filesUnder(root.path(), "var/lib/dpkg/"), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(root.path() / "usr")) << "directories left behind";
    EXPECT_FALSE(contains(readFile((database / "status").string()), "^Package: hi$"));
}

INSTANTIATE_TEST_SUITE_P(, DebianPackageTest, ::testing::ValuesIn(linuxTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace hitest
