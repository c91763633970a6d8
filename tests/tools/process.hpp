// SPDX-License-Identifier: MIT
// Running a program as a child process and collecting what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace navlet::testing {

struct Finished {
    int exitCode = -1;  ///< exit status, or 128 + signal number
    std::string out;
    std::string err;
};

/// Runs `argv` to completion (killed after `limit`, which fails the test
/// that sees exit code 128 + SIGKILL). With `terminal`, standard output is a
/// pseudo-terminal and `out` is what the terminal received.
Finished run(const std::vector<std::string>& argv,
             std::chrono::seconds limit = std::chrono::seconds(60), bool terminal = false);

/// Size of the terminal `runOnTerminal` gives the child.
struct TerminalSize {
    unsigned short rows = 0, cols = 0;
};
/// As run() with `terminal`, on a terminal of `size`.
Finished runOnTerminal(const std::vector<std::string>& argv, TerminalSize size,
                       std::chrono::seconds limit = std::chrono::seconds(60));

/// Where a Background child's standard output goes.
struct OutputTo {
    std::string file;          ///< a file opened for writing (e.g. /dev/full); empty: a pipe
    bool nonBlocking = false;  ///< the pipe's write side in non-blocking mode
    bool closed = false;       ///< no standard output at all, as `>&-` leaves it
};

/// A program left running in the background, e.g. `navlet sim`.
class Background {
public:
    explicit Background(const std::vector<std::string>& argv, const OutputTo& output = {});
    ~Background();  ///< kills the child if it still runs
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    /// The first line of standard output (without the newline); empty when
    /// the child closed it or `limit` passed first.
    std::string firstLine(std::chrono::seconds limit = std::chrono::seconds(10));
    /// Waits until standard output (`fromErr`: standard error) holds `text`;
    /// false when it closed or `limit` passed first.
    bool waitFor(const std::string& text, bool fromErr = false,
                 std::chrono::seconds limit = std::chrono::seconds(30));
    /// Closes the read side of standard output or standard error, as a
    /// reader that went away does.
    void closeOutput();
    void closeErrors();
    /// Sends `signal` and waits for the end: exit status, rest of the output.
    Finished stop(int signal);
    /// Sends `signal` and waits until the child has taken it (it is no
    /// longer pending); false when the child ended or `limit` passed first.
    bool signalTaken(int signal, std::chrono::seconds limit = std::chrono::seconds(10));
    /// Waits until one of the child's threads sleeps in a kernel function
    /// whose name holds `function` (e.g. "pipe_write"); false when the child
    /// ended or `limit` passed first.
    bool waitInKernel(const std::string& function,
                      std::chrono::seconds limit = std::chrono::seconds(30));
    /// Waits for the end without a signal.
    Finished wait(std::chrono::seconds limit = std::chrono::seconds(60));

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outBuf_;
    std::string errBuf_;
};

/// Lines of `text`, without their newlines.
std::vector<std::string> lines(const std::string& text);

}  // namespace navlet::testing
