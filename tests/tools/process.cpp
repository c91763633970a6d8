// SPDX-License-Identifier: MIT
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>

// Runs programs as child processes for the tests and captures what they print. The run functions
// go through runOn, which spawns, collects both streams and reaps in one call, while Background
// keeps the child alive between calls so that a test can wait for text, send signals or close a
// stream. Both rely on spawn to start the child and on collect to finish it. Text read early by
// Background stays in its buffers and is handed to collect, so the final result holds the output
// from the start. The child inherits this process's environment.
extern char** environ;

namespace navlet::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Has no destructor: whoever creates one closes both ends or passes them on.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps stray copies out of children. A write end left open in another child
        // would hold back end of file from the reader.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            fail("pipe2");
        read = fds[0];
        write = fds[1];
    }
};

/// Opens a pseudo-terminal pair: {master, slave}.
std::pair<int, int> openTerminal() {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process
    // itself.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        fail("posix_openpt");
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0)
        fail("ptsname_r");
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        fail("open pty");
    return {master, slave};
}

/// Words of NAVLET_TEST_LAUNCHER, the command a cross-built test runs its
/// programs through (the emulator, e.g. "qemu-arm -L /"); none natively.
std::vector<std::string> launcher() {
    std::vector<std::string> words;
    const char* value = std::getenv("NAVLET_TEST_LAUNCHER");
    std::string word;
    // The loop also handles the terminating null, so the last word is stored before the break. An
    // unset variable acts like an empty one and gives no words.
    for (const char* c = value ? value : "";; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    return words;
}

pid_t spawn(const std::vector<std::string>& programArgv, int out, int err) {
    std::vector<std::string> argv = launcher();
    argv.insert(argv.end(), programArgv.begin(), programArgv.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads as end of file at once, so a child cannot wait for input or take the
    // test's own.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A negative `out` asks for a child that has no standard output at all.
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addclose(&actions, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // These pointers refer to the strings in argv, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, so fail() would not fit here.
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "posix_spawn " + argv[0]);
    return pid;
}

/// Reads what is there on `fd` into `into`; false at end of file (or, on a
/// terminal, once the child's side is gone).
bool drain(int fd, std::string& into) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    // An interrupted read is not an end of file; the caller simply polls again.
    return n < 0 && errno == EINTR;
}

// Follows the shell convention for signals: a child ended by SIGKILL (9) gives 128 + 9 = 137.
int status(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

/// Collects both streams until they close or `deadline` passes, then reaps.
Finished collect(pid_t pid, int out, int err, std::string outSoFar, std::string errSoFar,
                 Clock::time_point deadline) {
    Finished f;
    f.out = std::move(outSoFar);
    f.err = std::move(errSoFar);
    bool outOpen = out >= 0, errOpen = err >= 0;
    while ((outOpen || errOpen) && Clock::now() < deadline) {
        // poll skips negative descriptors, so a stream that has ended cannot keep waking the loop.
        pollfd p[2] = {{outOpen ? out : -1, POLLIN, 0}, {errOpen ? err : -1, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // At least 1 ms is passed: a negative timeout would block without limit if the deadline
        // went by since the loop check.
        if (::poll(p, 2, static_cast<int>(std::max<long>(left, 1))) <= 0)
            continue;
        // Any event counts, hang-up included, because data may still be waiting then. Only drain
        // decides that the stream is over.
        if (p[0].revents && !drain(out, f.out))
            outOpen = false;
        if (p[1].revents && !drain(err, f.err))
            errOpen = false;
    }
    // A stream still open here means the deadline passed.
    if (outOpen || errOpen)
        ::kill(pid, SIGKILL);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    f.exitCode = status(raw);
    return f;
}

Finished runOn(const std::vector<std::string>& argv, std::chrono::seconds limit, bool terminal,
               TerminalSize size) {
    Pipe err;
    int outRead = -1, outWrite = -1;
    if (terminal) {
        std::tie(outRead, outWrite) = openTerminal();
        // The size is set before the child starts, so its first query already sees it. The two
        // zeros are the pixel sizes.
        const winsize ws{size.rows, size.cols, 0, 0};
        if (::ioctl(outWrite, TIOCSWINSZ, &ws) != 0)
            fail("TIOCSWINSZ");
    } else {
        Pipe out;
        outRead = out.read;
        outWrite = out.write;
    }
    // The parent's write ends are closed right after the spawn; while they stay open, the reader
    // never sees end of file.
    const pid_t pid = spawn(argv, outWrite, err.write);
    ::close(outWrite);
    ::close(err.write);
    Finished f = collect(pid, outRead, err.read, {}, {}, Clock::now() + limit);
    ::close(outRead);
    ::close(err.read);
    return f;
}

}  // namespace

Finished run(const std::vector<std::string>& argv, std::chrono::seconds limit, bool terminal) {
    return runOn(argv, limit, terminal, {});
}

Finished runOnTerminal(const std::vector<std::string>& argv, TerminalSize size,
                       std::chrono::seconds limit) {
    return runOn(argv, limit, true, size);
}

Background::Background(const std::vector<std::string>& argv, const OutputTo& output) {
    Pipe err;
    int outWrite = -1;
    if (output.closed) {
        // No standard output: nothing to read either.
    } else if (output.file.empty()) {
        Pipe out;
        // The flag belongs to the open pipe end, which the child's duplicate shares, so the
        // child's writes become non-blocking too.
        if (output.nonBlocking)
            ::fcntl(out.write, F_SETFL, ::fcntl(out.write, F_GETFL) | O_NONBLOCK);
        out_ = out.read;
        outWrite = out.write;
    } else {
        // Without O_CREAT the file or device must already exist.
        outWrite = ::open(output.file.c_str(), O_WRONLY | O_CLOEXEC);
        if (outWrite < 0)
            fail("open output");
    }
    pid_ = spawn(argv, outWrite, err.write);
    if (outWrite >= 0)
        ::close(outWrite);
    ::close(err.write);
    err_ = err.read;
}

Background::~Background() {
    // The check matters: after wait() the pid is -1, and kill(-1) would signal every process it
    // may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
    }
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
}

// Searches everything read so far and consumes nothing, so text that arrived earlier matches at
// once. Returns false on timeout, when the stream ends, or when it was closed.
bool Background::waitFor(const std::string& text, bool fromErr, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string& buf = fromErr ? errBuf_ : outBuf_;
    const int fd = fromErr ? err_ : out_;
    while (buf.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || fd < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0 && !drain(fd, buf))
            return false;
    }
    return true;
}

// With the only read end gone, the child's next write to the pipe fails with SIGPIPE or EPIPE. The
// -1 makes later calls treat the stream as closed.
void Background::closeOutput() {
    if (out_ >= 0)
        ::close(out_);
    out_ = -1;
}

void Background::closeErrors() {
    if (err_ >= 0)
        ::close(err_);
    err_ = -1;
}

Finished Background::wait(std::chrono::seconds limit) {
    Finished f = collect(pid_, out_, err_, outBuf_, errBuf_, Clock::now() + limit);
    // The child has been reaped and its pid may be reused, so the destructor must not signal it.
    pid_ = -1;
    return f;
}

// Returns the line without its newline and leaves it in the buffer. An empty result can mean a
// timeout, an early end or an empty first line.
std::string Background::firstLine(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (const auto nl = outBuf_.find('\n'); nl != std::string::npos)
            return outBuf_.substr(0, nl);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {};
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0 && !drain(out_, outBuf_))
            return {};
    }
}

namespace {

/// The contents of /proc/<pid>/`file`; empty when it cannot be read.
std::string procFile(pid_t pid, const std::string& file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Whether `signal` is pending for the process as a whole.
bool pending(pid_t pid, int signal) {
    const std::string status = procFile(pid, "status");
    const auto at = status.find("ShdPnd:");
    if (at == std::string::npos)
        return false;
    // Skips the seven characters of the label and reads the hex mask. Signal n is bit n - 1, so a
    // pending SIGINT (2) shows as 0x2.
    const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
}

bool running(pid_t pid) {
    const std::string stat = procFile(pid, "stat");
    // The command name stands in parentheses and may itself contain spaces or ')', so the last ')'
    // is used. The state letter follows one space later, and Z marks a child that has exited but
    // is not yet reaped.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

// True only if the signal is no longer pending and the child is still running afterwards; a signal
// that ends the child gives false.
bool Background::signalTaken(int signal, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    ::kill(pid_, signal);
    while (pending(pid_, signal)) {
        if (Clock::now() > deadline || !running(pid_))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return running(pid_);
}

bool Background::waitInKernel(const std::string& function, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    while (Clock::now() < deadline && running(pid_)) {
        std::error_code ec;
        // Looks at every thread, since any of them may be the one sleeping in the function. The
        // error code keeps opening the directory from throwing if the process has gone.
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::ifstream in(task.path() / "wchan");
            std::string where;
            std::getline(in, where);
            if (where.find(function) != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Finished Background::stop(int signal) {
    ::kill(pid_, signal);
    return wait(std::chrono::seconds(30));
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

}  // namespace navlet::testing
