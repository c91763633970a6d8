// SPDX-License-Identifier: MIT
#include "readers/gpio_sysfs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "bus/pause.hpp"
#include "readers/timestamp.hpp"

namespace navletlib::gpio {

namespace {

constexpr std::chrono::milliseconds kAfterExport{100};  // udev creates the line's files

/// Open `path` for writing, write `text` once (no line end) and close it.
/// 0 when the file opened (a failed write goes unnoticed, as sysfs refuses
/// it for lines that are already exported), otherwise the open's errno.
int writeText(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
    return 0;
}

}  // namespace

std::string linePath(std::string_view pinText, std::string_view suffix) {
    std::string path("/sys/class/gpio/gpio");
    path.append(pinText).append(suffix);
    return path;
}

SysfsLine::SysfsLine(std::int32_t pin) : pin_(std::to_string(pin)) {
    const int exported = writeText(std::string(EXPORT_PATH), pin_);
    if (exported == 0) {
        pause(kAfterExport);
    }
    writeText(linePath(pin_, "/direction"), "in");
    writeText(linePath(pin_, "/edge"), "rising");
    const std::string value = linePath(pin_, "/value");
    fd_ = ::open(value.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        consume();  // the first read arms the file for edge events
        return;
    }
    const int error = errno;
    failure_ = "GPIO " + pin_ + ": cannot open " + value + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        failure_ +=
            " (the user needs access to the line's sysfs files, usually through the gpio group)";
    }
    if (exported != 0) {
        failure_ += "; " + std::string(EXPORT_PATH) + ": " + std::strerror(exported);
    }
}

SysfsLine::~SysfsLine() {
    if (fd_ >= 0) {
        ::close(fd_);
        writeText(std::string(UNEXPORT_PATH), pin_);
    }
}

bool SysfsLine::consume() noexcept {
    char level = 0;
    if (::read(fd_, &level, 1) < 0) {
        lostErrno_ = errno;
        return false;
    }
    return true;
}

readers::Edge SysfsLine::waitForEdge(int timeoutMs) {
    using Kind = readers::Edge::Kind;
    if ((pollFor(fd_, POLLPRI | POLLERR, timeoutMs) & POLLPRI) == 0) {
        return {};
    }
    const std::int64_t seen = readers::monotonicNanoseconds();
    ::lseek(fd_, 0, SEEK_SET);
    if (!consume() && lostErrno_ != EINTR && lostErrno_ != EAGAIN) {
        return {Kind::Lost, 0};  // a removed line's file wakes at once, forever
    }
    return {Kind::Seen, seen};
}

std::string SysfsLine::lostReason() const {
    return "GPIO " + pin_ + " is gone: its value file " + linePath(pin_, "/value") +
           " cannot be read (" + std::strerror(lostErrno_) + ")";
}

}  // namespace navletlib::gpio
