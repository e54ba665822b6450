/*
 * Runs packaging tools for the release tests, searches their output and lists the files they
 * leave. A package test calls makePackage() first, which has CPack write into the test's scratch
 * directory, and checks the program and page once the package is installed.
 */
#include "release_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <utility>

#include "process.hpp"

namespace hitest {

namespace fs = std::filesystem;

std::string output(const std::vector<std::string>& argv) {
    const Outcome outcome = run({.argv = argv, .environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"}});
    // A failure is recorded without stopping the test, so the caller still gets whatever was
    // printed.
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0)
        << argv[0] << " failed (status " << outcome.exitStatus << "): " << outcome.err;
    return outcome.out;
}

bool contains(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern, std::regex::multiline));
}

ScratchDir::ScratchDir(const std::string& name)
    : path_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    // Clears what an earlier process with the same ID may have left. Objects alive together in one
    // process need different names, or the second wipes the first's directory.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() { fs::remove_all(path_); }

std::set<std::string> filesUnder(const fs::path& root, const std::string& except) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string file = fs::relative(entry.path(), root).string();
        // Every string starts with the empty string, so without the empty() check a call that
        // excludes nothing would list nothing.
        if (!entry.is_directory() && (except.empty() || !file.starts_with(except))) {
            files.insert(std::move(file));
        }
    }
    return files;
}

void PackageTest::makePackage(const std::string& generator, const std::string& fileName) {
    package_ = (packages_.path() / fileName).string();
    output({HI_CPACK, "-G", generator, "--config", GetParam().buildDir + "/CPackConfig.cmake", "-B",
            packages_.path().string()});
    ASSERT_TRUE(fs::exists(package_)) << ::testing::PrintToString(filesUnder(packages_.path()));
}

void PackageTest::expectInstalledProgramAndPage(const fs::path& root) {
    const Outcome installed =
        run({.argv = GetParam().command((root / "usr/bin/hi").string(), {"--version"}), .environment = {}});
    EXPECT_EQ(hexBytes(installed.out), hexBytes(expectedLine));
    EXPECT_EQ(installed.exitStatus, 0);
    // -M limits the search to this root, so a page installed on the machine cannot pass for this
    // one; -w prints the path instead of the page.
    const std::string page = output({HI_MAN, "-M", (root / "usr/share/man").string(), "-w", "hi"});
    EXPECT_EQ(page, (root / "usr/share/man/man1/hi.1.gz").string() + "\n");
}

}  // namespace hitest
