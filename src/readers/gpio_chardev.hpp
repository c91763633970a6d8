// SPDX-License-Identifier: MIT
// One input line of a GPIO character device (/dev/gpiochipN), requested with
// rising-edge detection through the kernel's line interface (uAPI v2).
#pragma once

#include <cstdint>
#include <string>

#include "readers/edge_source.hpp"

namespace navletlib::gpio {

/// The line, held from a successful request until destruction. Finding the
/// chip and requesting the line fail with a message for the log.
class LineRequest final : public readers::EdgeSource {
public:
    LineRequest() = default;
    ~LineRequest() override;
    LineRequest(const LineRequest&) = delete;
    LineRequest& operator=(const LineRequest&) = delete;

    /// Requests line `offset` of `chip`: a path ("/dev/gpiochip0"), a device
    /// name ("gpiochip0") or a chip's label ("pinctrl-bcm2711"). Empty on
    /// success, otherwise why it failed (a chip the user may not open says
    /// so, with its path).
    std::string request(const std::string& chip, std::uint32_t offset);
    /// Requests the line called `name` ("GPIO17"), the first found on
    /// /dev/gpiochip0, /dev/gpiochip1 and so on.
    std::string requestByName(const std::string& name);

    bool isOpen() const noexcept { return fd_ >= 0; }

    /// Rising edges only; reads every event waiting (no allocation) and
    /// answers the kernel's time stamp of the newest. A chip removed under
    /// the request (the kernel then answers hang-up and ENODEV) is Lost.
    readers::Edge waitForEdge(int timeoutMs) override;
    std::string lostReason() const override;

private:
    std::string requestOn(int chipFd, const std::string& chipPath, std::uint32_t offset);
    int fd_ = -1;
    std::string where_;  // "GPIO line 17 of /dev/gpiochip0"
};

}  // namespace navletlib::gpio
