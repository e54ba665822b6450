// The RPM package of each Linux build, as RPM's own tools see it: its header, its files, rpmlint,
// and an install, verify and erase with rpm into a scratch root with a database of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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

// Each Linux build's RPM package.
class RpmPackageTest : public PackageTest {
protected:
    void SetUp() override {
        HITEST_REQUIRE(missingExecutable(HI_RPM, "rpm"));
        HITEST_REQUIRE(GetParam().missing());
        makePackage("RPM", "hi-" HI_VERSION "-1." + GetParam().rpmArch + ".rpm");
    }

    // A query of the package file.
    [[nodiscard]] std::string query(const std::vector<std::string>& options) const {
        std::vector<std::string> argv = {HI_RPM, "--query", "--package"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(package());
        return output(argv);
    }
};

TEST_P(RpmPackageTest, HeaderNamesItAsRpmDistributionsDo) {
    EXPECT_EQ(query({"--queryformat", "%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}\\n"}),
              "hi " HI_VERSION " 1 " + GetParam().rpmArch + " MIT\n");
    const std::string info = query({"--info"});
    for (const std::string& field :
         {std::string("^Summary +: Print the character U\\+1F469 WOMAN on a line of its own$"),
          std::string("^Description +:\nhi decodes a built-in greeting from UTF-8"),
          // Nothing of the machine that built it.
          std::string("^Build Host +: reproducible$")}) {
        EXPECT_TRUE(contains(info, field)) << "no /" << field << "/ in:\n" << info;
    }
    // Static: it needs nothing on the machine but what every RPM needs of rpm itself.
    const std::string requirements = query({"--requires"});
    std::istringstream lines(requirements);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("rpmlib(")) << requirements;
    }
}

TEST_P(RpmPackageTest, HoldsTheProgramItsPageAndItsLicenceOwnedByRoot) {
    // --dump: path size mtime digest mode owner group isconfig isdoc rdev symlink, a line a file.
    std::map<std::string, std::string> files;
    std::istringstream listing(query({"--dump"}));
    for (std::string line; std::getline(listing, line);) {
        std::istringstream fields(line);
        std::string path;
        std::string size;
        std::string time;
        std::string digest;
        std::string mode;
        std::string owner;
        std::string group;
        fields >> path >> size >> time >> digest >> mode >> owner >> group;
        EXPECT_EQ(owner, "root") << line;
        EXPECT_EQ(group, "root") << line;
        files[path] = mode;
    }
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"/usr/bin/hi", "0100755"},
                         {"/usr/share/doc/hi", "040755"},
                         {"/usr/share/doc/hi/README.md", "0100644"},
                         {"/usr/share/licenses/hi", "040755"},
                         {"/usr/share/licenses/hi/LICENSE", "0100644"},
                         {"/usr/share/man/man1/hi.1.gz", "0100644"},
                     }));
    // What RPM marks: the licence as a licence (kept even where documentation is left out), the page
    // and the README as documentation.
    EXPECT_EQ(query({"--licensefiles"}), "/usr/share/licenses/hi/LICENSE\n");
    EXPECT_EQ(query({"--docfiles"}), "/usr/share/doc/hi/README.md\n/usr/share/man/man1/hi.1.gz\n");
}

// rpmlint on the package as a release ships it: signed, here by a throw-away key, as scripts/release
// signs it with the publisher's.
TEST_P(RpmPackageTest, RpmlintFindsNothingLeftUnexplained) {
    HITEST_REQUIRE(missingExecutable(HI_RPMLINT, "rpmlint"));
    HITEST_REQUIRE(missingExecutable(HI_RPMSIGN, "rpmsign"));
    HITEST_REQUIRE(missingExecutable(HI_GPG, "gpg"));
    const ScratchDir home("hi-rpmlint");
    const std::string gnupgHome = (home.path() / "gnupg").string();
    fs::create_directory(gnupgHome);
    fs::permissions(gnupgHome, fs::perms::owner_all);
    const std::string key = (home.path() / "key.asc").string();
    const std::string database = (home.path() / "rpmdb").string();
    const std::vector<std::string> gpgEnvironment = {"PATH=/usr/bin:/bin", "GNUPGHOME=" + gnupgHome};
    // The key, the package signed with it, and the key in an RPM database of the test's own, which
    // rpmlint checks the signature against (rpm reads the database's place from ~/.rpmmacros).
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{HI_GPG, "--batch", "--quiet", "--passphrase", "", "--quick-gen-key",
                                   "hi test <rpm@test.invalid>", "ed25519", "sign", "never"},
          std::vector<std::string>{HI_RPMSIGN, "--addsign", "--define", "_gpg_name hi test", "--define",
                                   std::string("__gpg ") + HI_GPG, package()},
          std::vector<std::string>{HI_GPG, "--batch", "--armor", "--output", key, "--export", "hi test"},
          std::vector<std::string>{HI_RPM, "--dbpath", database, "--import", key}}) {
        const Outcome signing = run({.argv = step, .environment = gpgEnvironment, .timeout = std::chrono::seconds(60)});
        ASSERT_TRUE(signing.exited && signing.exitStatus == 0) << signing.out << signing.err;
    }
    run({.argv = {"/usr/bin/gpgconf", "--kill", "all"}, .environment = gpgEnvironment});
    std::ofstream(home.path() / ".rpmmacros") << "%_dbpath " << database << "\n";
    const Outcome outcome = run({.argv = {HI_RPMLINT, "--config", HI_RPMLINT_CONFIG, package()},
                                 .environment = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "HOME=" + home.path().string(),
                                                 "XDG_CONFIG_HOME=" + home.path().string()},
                                 .timeout = std::chrono::seconds(300)});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.out << outcome.err;
    EXPECT_TRUE(contains(outcome.out, R"(\b0 errors, 0 warnings\b)")) << outcome.out << outcome.err;
}

// Installs into, verifies in, and erases from a root of the test's own with an RPM database of its
// own; the program is run through its emulator where it is another CPU's.
TEST_P(RpmPackageTest, InstallsVerifiesAndErasesCleanly) {
    HITEST_REQUIRE(missingExecutable(HI_MAN, "man"));
    const ScratchDir root("hi-rpm-root");
    const auto rpm = [&root](const std::vector<std::string>& args) {
        // The database's place said outright: Debian's rpm keeps it in the home directory by default.
        std::vector<std::string> argv = {HI_RPM, "--root", root.path().string(), "--dbpath", "/var/lib/rpm"};
        argv.insert(argv.end(), args.begin(), args.end());
        const Outcome outcome = run({.argv = argv, .environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"}});
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.out << outcome.err;
        return outcome.out;
    };

    rpm({"--initdb"});
    // The scratch root has no packages, so nothing provides the directories RPM would expect.
    rpm({"--install", "--ignorearch", "--nodeps", package()});
    expectInstalledProgramAndPage(root.path());
    EXPECT_EQ(rpm({"--verify", "hi"}), "");

    rpm({"--erase", "hi"});
    EXPECT_EQ(filesUnder(root.path(), "var/lib/rpm/"), std::set<std::string>{});
    // The directories of its own go too; the shared ones (/usr/bin, the manual's) belong to the system.
    EXPECT_FALSE(fs::exists(root.path() / "usr/share/doc/hi"));
    EXPECT_FALSE(fs::exists(root.path() / "usr/share/licenses/hi"));
    EXPECT_EQ(rpm({"--query", "--all"}), "");
}

INSTANTIATE_TEST_SUITE_P(, RpmPackageTest, ::testing::ValuesIn(linuxTargets()),
                         [](const ::testing::TestParamInfo<Target>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace hitest
