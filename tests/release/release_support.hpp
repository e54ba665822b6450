#pragma once

// What the release suite's files share: running tools, scratch directories, listing files.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// Every file (not directory) under `root`, relative to it.
std::set<std::string> filesUnder(const std::filesystem::path& root);

}  // namespace hitest
