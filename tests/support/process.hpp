#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hitest {

// Where the child's standard output goes.
enum class StdoutTo : std::uint8_t {
    file,        // a fresh regular file, read back after the run
    pipe,        // a pipe the test reads
    closed,      // descriptor 1 not open at all
    brokenPipe,  // a pipe whose reading end is already closed
    fullDevice,  // /dev/full: every write fails with ENOSPC
    nullDevice,  // /dev/null: takes everything, shows nothing
    readOnly,    // a regular file opened for reading only: every write fails with EBADF
    terminal,    // a pseudo-terminal in raw mode, so the bytes arrive as written
    fullPipe,    // a non-blocking pipe filled to the brim: every write fails with EAGAIN until it is
                 // read, which happens only after the child ends; `out` is what came after the filling
};

// Where the child's standard input comes from.
enum class StdinFrom : std::uint8_t {
    nullDevice,    // /dev/null
    idlePipe,      // a pipe that stays open and empty until the child ends
    finishedPipe,  // a pipe holding some text, then end of file
    closed,        // descriptor 0 not open at all
};

struct Launch {
    std::vector<std::string> argv;         // argv[0] is the path of the executable
    std::vector<std::string> environment;  // the child's whole environment, NAME=value (and the
                                           // sanitizers' settings that the suite runs with, if any)
    StdoutTo stdoutTo = StdoutTo::pipe;
    StdinFrom stdinFrom = StdinFrom::nullDevice;
    std::chrono::seconds timeout{60};
    bool withoutArguments = false;  // exec argv[0]'s file with an empty argument list: argc 0
    // RLIMIT_FSIZE for the child, in bytes: a write to a file past it is refused with SIGXFSZ.
    std::optional<std::uint64_t> fileSizeLimit = std::nullopt;
    bool fileSizeSignalIgnored = false;  // start the child with SIGXFSZ ignored rather than at its default
};

// The debug channels a Windows program runs with under Wine: Wine's errors and warnings, which
// run() takes out of the program's standard error into Outcome::wine.
inline constexpr const char* wineDebugChannels = "-all,err+all,warn+all";

struct Outcome {
    std::string out;      // what reached standard output, where the test can see it
    std::string err;      // the program's own standard error (under Wine, without Wine's lines)
    std::string wine;     // what Wine itself wrote there: its debug channels, loader and server
    bool exited = false;  // ended by exit rather than a signal or the time-out
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;
    std::chrono::milliseconds duration{0};  // from its start to its end (or the time-out)
};

// How a run went, for a person: its exit status or signal, how long it ran, what it wrote on
// each stream as text (printable ASCII as it is, every other byte escaped), and what Wine said.
std::string describe(const Outcome& outcome);

// Moves the lines that Wine itself writes on a program's standard error (its debug channels,
// "0024:err:module:..."; its loader's, client's and server's messages, "wine: ...",
// "wineserver: ...") from `outcome.err` to `outcome.wine`. run() does it for every run whose
// environment sets WINEDEBUG.
void separateWineLines(Outcome& outcome);

// Runs a child to its end (or kills its process group at the time-out) and collects its output.
// The child starts with SIGPIPE and SIGXFSZ at their default actions and unblocked, whatever the
// test process has set, and with core dumps off.
Outcome run(const Launch& launch);

// Runs a child with a pseudo-terminal as its controlling terminal and all three standard streams,
// as a user's shell would; `out` is whatever the terminal received. Wine's debug channels are off
// there (WINEDEBUG=-all): its lines would land among the cells the test reads.
Outcome runInTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      std::chrono::seconds timeout);

struct TracedOutcome {
    Outcome outcome;
    std::vector<std::string> calls;  // each system call as strace prints it, without a process id
};

// Runs `launch` under strace, following any children, with strace's own `options` (a fault to
// inject, say), and collects the system calls it made.
TracedOutcome runTraced(const std::string& strace, Launch launch, const std::vector<std::string>& options = {});

// The whole content of a file; throws when it cannot be opened.
std::string readFile(const std::string& path);

std::string hexBytes(const std::string& bytes);
std::string readableText(const std::string& bytes);  // quoted, with \n, \r, \" and \xNN escapes

}  // namespace hitest
