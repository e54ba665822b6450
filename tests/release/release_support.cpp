#include "release_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "process.hpp"

namespace hitest {

namespace fs = std::filesystem;

std::string output(const std::vector<std::string>& argv) {
    const Outcome outcome = run({.argv = argv, .environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"}});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0)
        << argv[0] << " failed (status " << outcome.exitStatus << "): " << outcome.err;
    return outcome.out;
}

bool contains(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern, std::regex::multiline));
}

ScratchDir::ScratchDir(const std::string& name)
    : path_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() { fs::remove_all(path_); }

std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

}  // namespace hitest
