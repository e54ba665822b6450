#include "targets.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace hitest {

std::string missingExecutable(const std::string& path, const std::string& what) {
    if (path.empty()) {
        return what + " was not found when the build was configured";
    }
    if (::access(path.c_str(), X_OK) != 0) {
        return what + " is not at " + path;
    }
    return {};
}

std::string Target::missing() const {
    for (const auto& [path, what] :
         {std::pair{program, name + " program"}, std::pair{fatalProgram, name + " test build"}}) {
        if (std::string m = missingExecutable(path, what); !m.empty()) {
            return m;
        }
    }
    return throughWine ? missingExecutable(tool("wine64"), "wine64") : std::string();
}

std::vector<std::string> Target::command(const std::string& executable, const std::vector<std::string>& args) const {
    std::vector<std::string> line;
    if (throughWine) {
        line.push_back(tool("wine64"));
    }
    line.push_back(executable);
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

std::vector<std::string> Target::environment(std::vector<std::string> environment) const {
    if (throughWine) {
        environment.emplace_back("WINEPREFIX=" HI_WINEPREFIX);
        environment.emplace_back("WINEDEBUG=-all");
    }
    return environment;
}

const Target& linuxTarget() {
    static const Target target{"Linux", false, HI_NATIVE_PROGRAM, HI_NATIVE_FATAL_PROGRAM};
    return target;
}

const Target& windowsTarget() {
    static const Target target{"Windows", true, HI_WINDOWS_BINARY_DIR "/hi.exe",
                               HI_WINDOWS_BINARY_DIR "/hi_fatal_test.exe"};
    return target;
}

std::vector<Target> allTargets() { return {linuxTarget(), windowsTarget()}; }

std::string windowsPath(const std::string& unixPath) {
    std::string path = "Z:" + std::filesystem::absolute(unixPath).string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string tool(const char* name) {
    const std::string wanted = name;
    if (wanted == "wine64") {
        return HI_WINE64;
    }
    if (wanted == "strace") {
        return HI_STRACE;
    }
    if (wanted == "valgrind") {
        return HI_VALGRIND;
    }
    return {};
}

bool everythingRequired() { return HI_REQUIRE_ALL_TESTS; }

}  // namespace hitest
