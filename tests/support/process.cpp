#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace hitest {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throwErrno("pipe2");
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

Fd openFile(const char* path, int flags) {
    const int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        throwErrno(std::string("open ") + path);
    }
    return Fd(fd);
}

// An empty file of the test's own in the temporary directory, removed with the object however
// the test ends.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& stem) {
        std::string name = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            throwErrno("mkostemp");
        }
        ::close(fd);
        path_ = name;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

// NULL-terminated argument vectors, built before fork so the child only calls async-signal-safe code.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A child's environment as a test gives it, plus the sanitizers' settings that the suite itself
// runs with, where it was given any: they tell a sanitized build's runtime how to behave (scripts/test
// turns the leak check off where it cannot run), and are no input of the program's.
std::vector<std::string> withSanitizerSettings(std::vector<std::string> environment) {
    for (const std::string name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): nothing here sets one
        const bool given = std::ranges::any_of(
            environment, [&name](const std::string& variable) { return variable.starts_with(name + "="); });
        if (value != nullptr && !given) {
            environment.push_back(name + "=" + value);
        }
    }
    return environment;
}

// In the child: puts `from` on `to`, or closes `to` when `from` is negative.
void place(int from, int to) {
    if (from < 0) {
        ::close(to);
    } else if (from == to) {
        ::fcntl(to, F_SETFD, 0);
    } else {
        ::dup2(from, to);
    }
}

// In the child, before exec: the signals of a refused write at their defaults and unblocked, as a
// shell leaves them, no core files, and the file-size limit the test asks for.
void prepareChild(std::optional<std::uint64_t> fileSizeLimit, bool fileSizeSignalIgnored) {
    static_cast<void>(::signal(SIGPIPE, SIG_DFL));
    static_cast<void>(::signal(SIGXFSZ, fileSizeSignalIgnored ? SIG_IGN : SIG_DFL));
    sigset_t refused;
    ::sigemptyset(&refused);
    ::sigaddset(&refused, SIGPIPE);
    ::sigaddset(&refused, SIGXFSZ);
    ::sigprocmask(SIG_UNBLOCK, &refused, nullptr);  // NOLINT(concurrency-mt-unsafe): a forked child has one thread
    const rlimit noCores{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCores);
    if (fileSizeLimit) {
        // rlim_t is 32 bits wide on some 32-bit machines; the limits asked for are a few bytes.
        const auto limit = static_cast<rlim_t>(*fileSizeLimit);
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
    }
}

[[noreturn]] void execChild(const char* path, char* const* argv, char* const* envp,
                            std::optional<std::uint64_t> fileSizeLimit = std::nullopt,
                            bool fileSizeSignalIgnored = false) {
    prepareChild(fileSizeLimit, fileSizeSignalIgnored);
    ::execve(path, argv, envp);
    static constexpr char message[] = "exec failed\n";
    [[maybe_unused]] const ssize_t reported = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(127);
}

// Reads every descriptor in `sources` to its end (or EIO, for a terminal whose other side has
// closed) or until the deadline; returns false at the deadline.
bool drain(std::vector<std::pair<int, std::string*>> sources, Clock::time_point deadline) {
    while (!sources.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        std::vector<pollfd> polls;
        polls.reserve(sources.size());
        for (const auto& source : sources) {
            polls.push_back({source.first, POLLIN, 0});
        }
        const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            throwErrno("poll");
        }
        for (std::size_t i = polls.size(); i-- > 0;) {
            if (polls[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[i].second->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    return true;
}

// Reaps the child once its output is drained, or at the deadline kills its whole process group,
// so that nothing it started outlives the test, and reports the time-out and how long it ran.
void await(pid_t pid, Clock::time_point started, Clock::time_point deadline, bool drained, Outcome& outcome) {
    int status = 0;
    bool ended = false;
    while (drained && !ended && Clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done < 0 && errno != EINTR) {
            throwErrno("waitpid");
        }
        ended = done == pid;
        if (!ended) {
            ::usleep(2000);
        }
    }
    if (!ended) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.timedOut = true;
        outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        return;
    }
    outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
}

}  // namespace

Outcome run(const Launch& launch) {
    Pipe err = makePipe();

    Fd stdinSource;
    Fd stdinFeeder;  // kept open, empty, for as long as the child runs
    switch (launch.stdinFrom) {
        case StdinFrom::nullDevice:
            stdinSource = openFile("/dev/null", O_RDONLY);
            break;
        case StdinFrom::idlePipe: {
            Pipe in = makePipe();
            stdinSource = std::move(in.read);
            stdinFeeder = std::move(in.write);
            break;
        }
        case StdinFrom::finishedPipe: {
            Pipe in = makePipe();
            static constexpr char text[] = "some input\nthat nobody should read\n";
            if (::write(in.write.get(), text, sizeof text - 1) != sizeof text - 1) {
                throwErrno("write stdin");
            }
            stdinSource = std::move(in.read);
            break;
        }
        case StdinFrom::closed:
            break;
    }

    Fd stdoutSink;
    Fd stdoutReader;
    Fd terminalSlave;
    std::optional<TemporaryFile> stdoutFile;
    Fd fullPipeReader;  // read only once the child has ended
    std::size_t fullPipeFilling = 0;
    switch (launch.stdoutTo) {
        case StdoutTo::file:
            stdoutFile.emplace("hi-stdout");
            stdoutSink = openFile(stdoutFile->path().c_str(), O_WRONLY);
            break;
        case StdoutTo::pipe: {
            Pipe out = makePipe();
            stdoutSink = std::move(out.write);
            stdoutReader = std::move(out.read);
            break;
        }
        case StdoutTo::closed:
            break;
        case StdoutTo::brokenPipe: {
            Pipe out = makePipe();
            stdoutSink = std::move(out.write);
            break;  // the reading end closes here
        }
        case StdoutTo::fullDevice:
            stdoutSink = openFile("/dev/full", O_WRONLY);
            break;
        case StdoutTo::nullDevice:
            stdoutSink = openFile("/dev/null", O_WRONLY);
            break;
        case StdoutTo::readOnly:
            stdoutSink = openFile("/proc/self/exe", O_RDONLY);
            break;
        case StdoutTo::fullPipe: {
            Pipe out = makePipe();
            ::fcntl(out.write.get(), F_SETFL, O_NONBLOCK);  // shared with the child: one open file
            const std::string filling(4096, '.');
            for (ssize_t n = 0; (n = ::write(out.write.get(), filling.data(), filling.size())) > 0;) {
                fullPipeFilling += static_cast<std::size_t>(n);
            }
            stdoutSink = std::move(out.write);
            fullPipeReader = std::move(out.read);
            break;
        }
        case StdoutTo::terminal: {
            int master = -1;
            int slave = -1;
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
                throwErrno("openpty");
            }
            stdoutReader = Fd(master);
            terminalSlave = Fd(slave);
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave, F_SETFD, FD_CLOEXEC);
            // Raw, so that the bytes read back are the program's own: a terminal left as it is
            // would show its line end as "\r\n". Where the terminal cannot be set (qemu-user 10
            // for loong64 answers ENOTTY to both), the case fails saying so.
            termios raw{};
            if (::tcgetattr(slave, &raw) != 0) {
                throwErrno("tcgetattr on the terminal for standard output");
            }
            ::cfmakeraw(&raw);
            if (::tcsetattr(slave, TCSANOW, &raw) != 0) {
                throwErrno("tcsetattr (raw) on the terminal for standard output");
            }
            stdoutSink = Fd(::dup(slave));
            break;
        }
    }

    std::vector<char*> argv = pointersTo(launch.argv);
    if (launch.withoutArguments) {
        argv = {nullptr};
    }
    const std::vector<std::string> environment = withSanitizerSettings(launch.environment);
    std::vector<char*> envp = pointersTo(environment);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throwErrno("fork");
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        place(stdinSource.get(), STDIN_FILENO);
        place(stdoutSink.get(), STDOUT_FILENO);
        place(err.write.get(), STDERR_FILENO);
        execChild(launch.argv[0].c_str(), argv.data(), envp.data(), launch.fileSizeLimit, launch.fileSizeSignalIgnored);
    }
    ::setpgid(pid, pid);
    const auto started = Clock::now();
    const auto deadline = started + launch.timeout;
    stdinSource.reset();
    stdoutSink.reset();
    terminalSlave.reset();
    err.write.reset();

    Outcome outcome;
    std::vector<std::pair<int, std::string*>> sources{{err.read.get(), &outcome.err}};
    if (stdoutReader.get() >= 0) {
        sources.emplace_back(stdoutReader.get(), &outcome.out);
    }
    const bool drained = drain(sources, deadline);
    await(pid, started, deadline, drained, outcome);
    if (stdoutFile) {
        outcome.out = readFile(stdoutFile->path());
    }
    if (fullPipeReader.get() >= 0 && !outcome.timedOut) {
        std::string everything;
        drain({{fullPipeReader.get(), &everything}}, Clock::now() + std::chrono::seconds(10));
        outcome.out = everything.substr(std::min(fullPipeFilling, everything.size()));
    }
    if (std::ranges::any_of(launch.environment, [](const std::string& v) { return v.starts_with("WINEDEBUG="); })) {
        separateWineLines(outcome);
    }
    return outcome;
}

Outcome runInTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      std::chrono::seconds timeout) {
    std::vector<char*> args = pointersTo(argv);
    std::vector<std::string> quiet = withSanitizerSettings(environment);
    for (std::string& variable : quiet) {
        if (variable.starts_with("WINEDEBUG=")) {
            variable = "WINEDEBUG=-all";
        }
    }
    std::vector<char*> envp = pointersTo(quiet);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        throwErrno("forkpty");
    }
    if (pid == 0) {
        execChild(args[0], args.data(), envp.data());  // forkpty made the child a session leader of its own
    }
    const Fd terminal(master);
    const auto started = Clock::now();
    const auto deadline = started + timeout;
    Outcome outcome;
    const bool drained = drain({{terminal.get(), &outcome.out}}, deadline);
    // A session leader is its own process group, so the time-out still reaches everything it started.
    await(pid, started, deadline, drained, outcome);
    return outcome;
}

TracedOutcome runTraced(const std::string& strace, Launch launch, const std::vector<std::string>& options) {
    const TemporaryFile log("hi-strace");
    // -a1: no padding before " = ", so that each call reads the same whatever its length.
    std::vector<std::string> prefix{strace, "-f", "-qq", "-a1", "-o", log.path()};
    prefix.insert(prefix.end(), options.begin(), options.end());
    launch.argv.insert(launch.argv.begin(), prefix.begin(), prefix.end());
    TracedOutcome traced{.outcome = run(launch), .calls = {}};
    const std::string lines = readFile(log.path());
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        // strace puts the process id before each call when it follows children.
        const std::size_t call = lines.find_first_not_of("0123456789 ", start);
        traced.calls.push_back(lines.substr(std::min(call, end), end - std::min(call, end)));
        start = end + 1;
    }
    return traced;
}

std::string readFile(const std::string& path) {
    const Fd file = openFile(path.c_str(), O_RDONLY);
    std::string bytes;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::read(file.get(), buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string readableText(const std::string& bytes) {
    std::string text = "\"";
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\r') {
            text += "\\r";
        } else if (byte == '"' || byte == '\\') {
            text += '\\';
            text += byte;
        } else if (value >= 0x20 && value < 0x7F) {
            text += byte;
        } else {
            char escape[8];
            static_cast<void>(std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(value)));
            text += escape;
        }
    }
    return text + "\"";
}

std::string describe(const Outcome& outcome) {
    std::string account;
    if (outcome.timedOut) {
        account = "did not end: killed at the time-out";
    } else if (outcome.exited) {
        account = "exit status " + std::to_string(outcome.exitStatus);
    } else {
        account = "ended by signal " + std::to_string(outcome.signal);
    }
    account += " after " + std::to_string(outcome.duration.count()) + " ms";
    account += "\n  standard output, as text: " + readableText(outcome.out);
    account += "\n  standard error, as text:  " + readableText(outcome.err);
    if (!outcome.wine.empty()) {
        // The last lines, where a run's end is told: a Wine that starts its own services first
        // warns of a great deal before.
        static constexpr std::size_t shownLines = 60;
        std::vector<std::string> lines;
        std::istringstream text(outcome.wine);
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        account += "\n  Wine said";
        if (lines.size() > shownLines) {
            account += " (its last " + std::to_string(shownLines) + " lines of " + std::to_string(lines.size()) + ")";
            lines.erase(lines.begin(), lines.end() - shownLines);
        }
        account += ":";
        for (const std::string& line : lines) {
            account += "\n    " + line;
        }
    }
    return account + "\n";
}

void separateWineLines(Outcome& outcome) {
    // "0024:err:module:...", the debug channels' form; then the loader's, client's and server's own.
    static const std::regex wineLine(R"(^(?:[0-9a-f]{4}:)?(?:err|warn|fixme|trace):[^: ]*:.*)"
                                     R"(|^(?:wine|wineserver|wine-preloader): .*|^wine client error.*)");
    std::string program;
    std::size_t start = 0;
    while (start < outcome.err.size()) {
        const std::size_t end = outcome.err.find('\n', start);
        const std::size_t next = end == std::string::npos ? outcome.err.size() : end + 1;
        const std::string line = outcome.err.substr(start, next - start);
        const std::string text = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
        (std::regex_match(text, wineLine) ? outcome.wine : program) += line;
        start = next;
    }
    outcome.err = program;
}

std::string hexBytes(const std::string& bytes) {
    std::string hex;
    for (const char byte : bytes) {
        char two[4];
        static_cast<void>(
            std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(static_cast<unsigned char>(byte))));
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += two;
    }
    return hex;
}

}  // namespace hitest
