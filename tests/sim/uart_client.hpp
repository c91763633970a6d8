// SPDX-License-Identifier: MIT
// A raw serial client of the UART responder: the host end of the
// pseudo-terminal, opened and set raw and 8N1 as a serial port is.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "sim_helpers.hpp"

namespace simtest {

/// The slave end of a responder's terminal, raw and 8N1 at `speed`.
class Client {
public:
    explicit Client(const std::string& path, speed_t speed = B115200)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ < 0)
            return;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~Client() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    int fd() const { return fd_; }

    /// Changes the terminal's settings as `edit` says.
    template <class Edit>
    void adjust(Edit edit) {
        termios t{};
        ::tcgetattr(fd_, &t);
        edit(t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }

    void send(const Bytes& b) {
        ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }

    // Reads up to n bytes, each within `gap` of the previous one.
    Bytes receive(std::size_t n, std::chrono::milliseconds gap = 200ms) {
        Bytes out;
        while (out.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(gap.count())) <= 0)
                break;
            std::uint8_t buf[64];
            const ssize_t k = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (k <= 0)
                break;
            out.insert(out.end(), buf, buf + k);
        }
        return out;
    }

private:
    int fd_;
};

}  // namespace simtest
