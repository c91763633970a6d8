// SPDX-License-Identifier: MIT
#include "bus/uart_protocol.hpp"

#include <array>
#include <climits>
#include <cmath>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace navletlib::uart {

namespace {

/// Receive exactly `k` bytes, waiting up to `timeoutMs` for each piece.
bool receive(int fd, int timeoutMs, std::uint8_t* out, std::size_t k) {
    std::size_t have = 0;
    while (have < k) {
        pollfd p{fd, POLLIN, 0};
        // The timeout starts anew for each piece, so 2 bytes arriving separately with a timeout of
        // 100 ms may take nearly 200 ms. A hang-up without readable input fails like a timeout.
        if (::poll(&p, 1, timeoutMs) <= 0 || (p.revents & POLLIN) == 0) {
            return false;
        }
        // Asking only for the missing bytes leaves later ones queued, such as the data behind a
        // read header.
        const ssize_t got = ::read(fd, out + have, k - have);
        if (got <= 0) {
            return false;
        }
        have += static_cast<std::size_t>(got);
    }
    return true;
}

bool send(int fd, const std::uint8_t* frame, std::size_t len) {
    // Anything still queued belongs to an exchange that already failed.
    ::tcflush(fd, TCIFLUSH);
    const ssize_t sent = ::write(fd, frame, len);
    return sent == static_cast<ssize_t>(len);
}

template <typename T>
T truncateClamped(double value, T max) noexcept {
    // Every comparison with NaN is false, so the negated test catches it where "value <= 0.0"
    // would not.
    if (!(value > 0.0)) {  // negative, zero and NaN
        return 0;
    }
    const double whole = std::trunc(value);
    // The range check comes before the cast because converting a double that does not fit T is
    // undefined. For timeoutTenths, 30 s gives 300 and is clamped to 255, while 1.29 s gives 12.
    return whole >= static_cast<double>(max) ? max : static_cast<T>(whole);
}

}  // namespace

int timeoutMillis(double seconds) noexcept {
    return truncateClamped<int>(seconds * 1000.0, INT_MAX);
}

std::uint8_t timeoutTenths(double seconds) noexcept {
    return truncateClamped<std::uint8_t>(seconds * 10.0, UINT8_MAX);
}

bool writeExchange(int fd, int timeoutMs, std::uint8_t r, const std::uint8_t* data,
                   std::uint8_t n) {
    if (n > MAX_WRITE_DATA) {
        return false;
    }
    std::array<std::uint8_t, 4 + MAX_WRITE_DATA> frame{START, CMD_WRITE, r, n};
    for (std::uint8_t i = 0; i < n; ++i) {
        frame[4 + i] = data[i];
    }
    if (!send(fd, frame.data(), 4u + n)) {
        return false;
    }
    std::uint8_t ack[2] = {0, 0};
    return receive(fd, timeoutMs, ack, 2) && ack[0] == ACK && ack[1] == ACK_WRITE_SUCCESS;
}

bool readExchange(int fd, int timeoutMs, std::uint8_t r, std::uint8_t* buf, std::uint8_t n) {
    const std::uint8_t request[4] = {START, CMD_READ, r, n};
    if (!send(fd, request, sizeof request)) {
        return false;
    }
    std::uint8_t header[2] = {0, 0};
    // An EE status reply is also two bytes long, so it is read whole and rejected by its first
    // byte. The length must match n, or the data read below would not line up with the frame.
    if (!receive(fd, timeoutMs, header, 2) || header[0] != READ_RESPONSE || header[1] != n) {
        return false;
    }
    return n == 0 || receive(fd, timeoutMs, buf, n);
}

}  // namespace navletlib::uart
