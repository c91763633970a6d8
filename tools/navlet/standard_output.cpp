/*
 * Sends text to descriptor 1 in as many writes as it takes, polling while a non-blocking output is
 * full, and separately checks what went through stdio. The two paths share no buffer, so a caller
 * mixing them must flush stdio first to keep the output in order.
 */
#include "standard_output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bus.hpp"

namespace navlet::cli {

std::string writeStdout(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return std::strerror(errno);
        }
    }
    return {};
}

bool flushStdout() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // The error flag is sticky, so a printf that failed long before is reported even when this
    // flush succeeds.
    if (flushed && !std::ferror(stdout))
        return true;
    complain(std::string("cannot write to standard output: ") +
             (error != 0 ? std::strerror(error) : "write error"));
    return false;
}

}  // namespace navlet::cli
