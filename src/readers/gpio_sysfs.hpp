// SPDX-License-Identifier: MIT
// A line of the Linux sysfs GPIO interface as the INT-line readers use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "readers/edge_source.hpp"

namespace navletlib::gpio {

inline constexpr std::string_view EXPORT_PATH = "/sys/class/gpio/export";
inline constexpr std::string_view UNEXPORT_PATH = "/sys/class/gpio/unexport";

/// "/sys/class/gpio/gpio" + pin + suffix, for example ("17", "/value").
std::string linePath(std::string_view pinText, std::string_view suffix);

/// Line `pin` exported (followed by a pause for udev when the export file
/// opened), set to input with rising edges, and its value file opened
/// read-only and armed; all before the constructor returns. The writes are
/// not verified (sysfs refuses them for a line that is already exported):
/// only the value file decides. When it opened, destruction closes it and
/// unexports the line; when it did not, the line is left as it is.
class SysfsLine final : public readers::EdgeSource {
public:
    explicit SysfsLine(std::int32_t pin);
    ~SysfsLine() override;
    SysfsLine(const SysfsLine&) = delete;
    SysfsLine& operator=(const SysfsLine&) = delete;

    bool isOpen() const noexcept { return fd_ >= 0; }
    /// Why the value file could not be opened: the pin, the path and the
    /// system's reason (and the export file's, when that failed too).
    const std::string& failure() const noexcept { return failure_; }

    /// Waits up to `timeoutMs` for an edge (POLLPRI); on one the file is
    /// re-armed (seek to the start and read) and the time it was seen is
    /// returned. A value file whose line went away (the read fails, as the
    /// kernel's does with ENODEV) is Lost.
    readers::Edge waitForEdge(int timeoutMs) override;
    std::string lostReason() const override;

private:
    bool consume() noexcept;
    std::string pin_;
    int fd_ = -1;
    int lostErrno_ = 0;
    std::string failure_;
};

}  // namespace navletlib::gpio
