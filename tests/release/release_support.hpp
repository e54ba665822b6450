#pragma once

// What the release suite's files share: running tools, scratch directories, listing files.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "targets.hpp"

namespace hitest {

// Standard output of a tool that must succeed (a failure is reported to the running test).
std::string output(const std::vector<std::string>& argv);

// Whether `pattern` (ECMAScript, multiline) matches somewhere in `text`.
bool contains(const std::string& text, const std::string& pattern);

// A scratch directory of the test's own, gone when the test ends.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir(ScratchDir&&) = delete;
    ScratchDir& operator=(ScratchDir&&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Every file (not directory) under `root`, relative to it, but for those under `except` (a
// relative directory ending in '/', such as a package manager's database) when it is given.
std::set<std::string> filesUnder(const std::filesystem::path& root, const std::string& except = {});

// One package format's package of each Linux build (the native one and every cross-built one),
// made as `--target package` makes it, into a scratch directory of the test's own.
class PackageTest : public ::testing::TestWithParam<Target> {
protected:
    // `generator` is CPack's name for the format, `fileName` the package's for this build.
    void makePackage(const std::string& generator, const std::string& fileName);
    [[nodiscard]] const std::string& package() const { return package_; }

    // The program and its manual page as installed under `root`: the program run (through its
    // emulator where it is another CPU's) writes the line, and man finds the page.
    static void expectInstalledProgramAndPage(const std::filesystem::path& root);

private:
    ScratchDir packages_{"hi-package"};
    std::string package_;
};

}  // namespace hitest
