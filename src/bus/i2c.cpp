// SPDX-License-Identifier: MIT
#include "bus/i2c.hpp"

#include <array>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace navletlib::i2c {

// Each register transaction is one system call whose result decides success. Writes go to the
// address bindAddress has set on the descriptor, so that call has to succeed first, while reads
// carry the address in their own messages.
bool bindAddress(int fd, std::uint8_t address) {
    return ::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(address)) >= 0;
}

bool read(int fd, std::uint8_t address, std::uint8_t r, std::uint8_t* buf, std::uint8_t n) {
    std::uint8_t reg = r;
    i2c_msg messages[2] = {
        {address, 0, 1, &reg},
        {address, I2C_M_RD, n, buf},
    };
    i2c_rdwr_ioctl_data transfer{messages, 2};
    return ::ioctl(fd, I2C_RDWR, &transfer) >= 0;
}

bool write(int fd, std::uint8_t r, const std::uint8_t* data, std::uint8_t n) {
    if (n > MAX_WRITE_DATA) {
        return false;
    }
    std::array<std::uint8_t, 1 + MAX_WRITE_DATA> frame{r};
    for (std::uint8_t i = 0; i < n; ++i) {
        frame[1 + i] = data[i];
    }
    // Register number and data leave in a single call because each write is its own bus
    // transaction; with n = 2 that is 3 bytes.
    const ssize_t written = ::write(fd, frame.data(), 1u + n);
    return written == static_cast<ssize_t>(1u + n);
}

}  // namespace navletlib::i2c
