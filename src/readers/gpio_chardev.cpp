// SPDX-License-Identifier: MIT
#include "readers/gpio_chardev.hpp"

#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/fd.hpp"

namespace navletlib::gpio {

namespace {

constexpr std::string_view kChipPrefix = "/dev/gpiochip";
// Chip numbers probed when a chip or line is looked up by name. The kernel
// numbers its GPIO chips from 0 and rarely goes past a handful; gaps are
// skipped.
constexpr unsigned kChipsProbed = 256;
constexpr const char* kConsumer = "navlet";
// Events taken from the request per read; more wait for the next read.
constexpr std::size_t kEventBatch = 16;

std::string text(const char* field, std::size_t size) {
    return {field, ::strnlen(field, size)};
}

std::string chipPathOf(unsigned number) {
    return std::string(kChipPrefix) + std::to_string(number);
}

std::optional<gpiochip_info> chipInfo(int fd) {
    gpiochip_info info{};
    if (::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
        return std::nullopt;
    }
    return info;
}

std::optional<gpio_v2_line_info> lineInfo(int fd, std::uint32_t offset) {
    gpio_v2_line_info info{};
    info.offset = offset;
    if (::ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
        return std::nullopt;
    }
    return info;
}

/// Why a chip the user may not use could not be opened, with its path and
/// what to do about it.
std::string openFailure(const std::string& path, int error) {
    std::string text = "Cannot open GPIO chip " + path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        text += " (the user needs read and write access to it, usually through the gpio group)";
    }
    return text;
}

/// Calls `visit(fd, path, info)` on each GPIO chip in turn until it gives
/// an answer, and returns that answer (none when no chip gave one). A chip
/// that exists but cannot be opened is remembered in `unopened` (the first
/// one), since the chip looked for may be that one.
template <typename Visit>
std::optional<std::string> onEachChip(std::string& unopened, Visit visit) {
    for (unsigned n = 0; n < kChipsProbed; ++n) {
        const std::string path = chipPathOf(n);
        const Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.valid()) {
            if (errno != ENOENT && errno != ENODEV && errno != ENXIO && unopened.empty()) {
                unopened = openFailure(path, errno);
            }
            continue;
        }
        if (const auto info = chipInfo(fd.get())) {
            if (auto answer = visit(fd.get(), path, *info)) {
                return answer;
            }
        }
    }
    return std::nullopt;
}

/// The lookup's failure: `what` was not found, or, when a chip could not
/// be searched, that one may be it.
std::string notFound(const std::string& what, const std::string& where,
                     const std::string& unopened) {
    if (unopened.empty()) {
        return what + " not found " + where;
    }
    return what + " cannot be looked for: " + unopened + "; no other /dev/gpiochip* has it";
}

}  // namespace

LineRequest::~LineRequest() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the line
    }
}

std::string LineRequest::request(const std::string& chip, std::uint32_t offset) {
    if (chip.find('/') != std::string::npos) {
        const Fd fd(::open(chip.c_str(), O_RDWR | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ENOENT) {
                return "GPIO chip " + chip + " not found: " + std::strerror(errno);
            }
            return openFailure(chip, errno);
        }
        return requestOn(fd.get(), chip, offset);
    }
    std::string unopened;
    auto answer = onEachChip(unopened,
                             [&](int fd, const std::string& path,
                                 const gpiochip_info& info) -> std::optional<std::string> {
                                 if (chip == text(info.name, sizeof info.name) ||
                                     chip == text(info.label, sizeof info.label)) {
                                     return requestOn(fd, path, offset);
                                 }
                                 return std::nullopt;
                             });
    return answer ? *answer
                  : notFound("GPIO chip \"" + chip + "\"",
                             "(no /dev/gpiochip* has that name or label)", unopened);
}

std::string LineRequest::requestByName(const std::string& name) {
    std::string unopened;
    auto answer = onEachChip(unopened,
                             [&](int fd, const std::string& path,
                                 const gpiochip_info& info) -> std::optional<std::string> {
                                 for (std::uint32_t offset = 0; offset < info.lines; ++offset) {
                                     const auto line = lineInfo(fd, offset);
                                     if (line && name == text(line->name, sizeof line->name)) {
                                         return requestOn(fd, path, offset);
                                     }
                                 }
                                 return std::nullopt;
                             });
    return answer ? *answer
                  : notFound("GPIO line \"" + name + "\"", "on any /dev/gpiochip*", unopened);
}

std::string LineRequest::requestOn(int chipFd, const std::string& chipPath, std::uint32_t offset) {
    const std::string where = "GPIO line " + std::to_string(offset) + " of " + chipPath;
    const auto info = chipInfo(chipFd);
    if (!info) {
        return chipPath + " is no GPIO chip: " + std::strerror(errno);
    }
    if (offset >= info->lines) {
        return where + " not found: the chip has " + std::to_string(info->lines) + " lines";
    }
    gpio_v2_line_request req{};
    req.offsets[0] = offset;
    req.num_lines = 1;
    std::strncpy(req.consumer, kConsumer, sizeof req.consumer - 1);
    req.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING;
    if (::ioctl(chipFd, GPIO_V2_GET_LINE_IOCTL, &req) != 0) {
        const int error = errno;
        if (error == EBUSY) {
            const auto line = lineInfo(chipFd, offset);
            const std::string consumer =
                line ? text(line->consumer, sizeof line->consumer) : std::string();
            return where + " is busy: held by \"" + (consumer.empty() ? "?" : consumer) + "\"";
        }
        return "Failed to request " + where + ": " + std::strerror(error);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = req.fd;
    where_ = where;
    // Drained without blocking after each wake-up.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return {};
}

readers::Edge LineRequest::waitForEdge(int timeoutMs) {
    using Kind = readers::Edge::Kind;
    const short revents = pollFor(fd_, POLLIN, timeoutMs);
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return {Kind::Lost, 0};  // the chip went away: answered at once, forever
    }
    if ((revents & POLLIN) == 0) {
        return {};
    }
    std::int64_t newest = 0;
    std::array<gpio_v2_line_event, kEventBatch> events{};
    for (;;) {
        const ssize_t n = ::read(fd_, events.data(), sizeof events);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return {Kind::Lost, 0};
        }
        if (n <= 0) {
            break;
        }
        const auto count = static_cast<std::size_t>(n) / sizeof(gpio_v2_line_event);
        for (std::size_t i = 0; i < count; ++i) {
            if (events[i].id == GPIO_V2_LINE_EVENT_RISING_EDGE) {
                newest = static_cast<std::int64_t>(events[i].timestamp_ns);
            }
        }
        if (count < events.size()) {
            break;
        }
    }
    return newest != 0 ? readers::Edge{Kind::Seen, newest} : readers::Edge{};
}

std::string LineRequest::lostReason() const {
    return where_ + " is gone (its GPIO chip was removed)";
}

}  // namespace navletlib::gpio
