// SPDX-License-Identifier: MIT
#include "standard_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus.hpp"
#include "exit_codes.hpp"

namespace navlet::cli {

// Going upwards matters: when `fd` is examined, each lower descriptor is already open, so open()
// has to return `fd`. With only 1 closed, 0 passes the check and open() gives 1.
bool secureStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is `fd` itself. Read-only also for the
        // outputs: a write there fails, and the program says so.
        const int opened = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (opened < 0)
            return false;
        // Another number means the table changed in between; the stray descriptor is closed and
        // the caller told.
        if (opened != fd) {
            ::close(opened);
            return false;
        }
    }
    return true;
}

bool OutputError::readerGone() const noexcept {
    return error == EPIPE;
}

// A short write drops the part that went out and loops for the rest; EINTR matches no branch and
// simply tries again.
OutputError writeStdout(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return {errno};
        }
    }
    return {};
}

OutputError flushStdout() {
    // Cleared first, so that a nonzero value afterwards comes from this flush.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // The stream's error flag also remembers earlier lost output. If only that is set, errno is
    // still 0 and EIO stands in for it.
    if (flushed && !std::ferror(stdout))
        return {};
    return {error != 0 ? error : EIO};
}

int outputExit(OutputError e) {
    if (!e || e.readerGone())
        return kExitOk;
    complain(std::string("cannot write to standard output: ") + std::strerror(e.error));
    return kExitFailed;
}

bool cursorTerminal() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' &&
           std::strcmp(term, "dumb") != 0;
}

}  // namespace navlet::cli
