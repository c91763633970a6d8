// SPDX-License-Identifier: MIT
// The emission rule every message of a device goes through.
#include "core/impl.hpp"
#include "core/log_line.hpp"

#include <sys/uio.h>
#include <unistd.h>

namespace navletlib {

namespace {

// Hands a device's message to its own logger when one is set, and otherwise writes it to standard
// error as one tagged line.
std::string_view levelTag(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::Info:
            return "[INFO]";
        case LogLevel::Warning:
            return "[WARNING]";
        case LogLevel::Error:
            return "[ERROR]";
    }
    return "[UNKNOWN]";
}

// iovec takes a non-const pointer although writev only reads through it, hence the cast. The text
// is not copied and must outlive the returned value.
iovec part(std::string_view text) noexcept {
    return iovec{const_cast<char*>(text.data()), text.size()};
}

}  // namespace

void writeLogLine(LogLevel level, std::string_view message) noexcept {
    static constexpr std::string_view kPrefix = "[navletlib::BNO055] ";
    const iovec line[] = {part(kPrefix), part(levelTag(level)), part(" "), part(message),
                          part("\n")};
    // One call passes all five pieces without building a string, so nothing here allocates.
    ssize_t ignored = ::writev(STDERR_FILENO, line, 5);
    (void)ignored;
}

void BNO055::Impl::log(LogLevel level, std::string_view message) const {
    if (logger) {
        logger(level, message);
        return;
    }
    writeLogLine(level, message);
}

}  // namespace navletlib
