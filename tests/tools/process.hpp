// Running a program as a child process and collecting what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace navlet::testing {

struct Finished {
    int exitCode = -1; ///< exit status, or 128 + signal number
    std::string out;
    std::string err;
};

/// Runs `argv` to completion (killed after `limit`, which fails the test
/// that sees exit code 128 + SIGKILL). With `terminal`, standard output is a
/// pseudo-terminal and `out` is what the terminal received.
Finished run(const std::vector<std::string>& argv, std::chrono::seconds limit = std::chrono::seconds(60),
             bool terminal = false);

/// A program left running in the background, e.g. `navlet sim`.
class Background {
public:
    explicit Background(const std::vector<std::string>& argv);
    ~Background(); ///< kills the child if it still runs
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    /// The first line of standard output (without the newline); empty when
    /// the child closed it or `limit` passed first.
    std::string firstLine(std::chrono::seconds limit = std::chrono::seconds(10));
    /// Sends `signal` and waits for the end: exit status, rest of the output.
    Finished stop(int signal);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outBuf_;
};

/// Lines of `text`, without their newlines.
std::vector<std::string> lines(const std::string& text);

} // namespace navlet::testing
