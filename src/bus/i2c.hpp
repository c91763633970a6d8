// SPDX-License-Identifier: MIT
// Register transactions on a Linux i2c-dev descriptor.
#pragma once

#include <cstdint>

namespace navletlib::i2c {

/// Bind the descriptor to the chip's 7-bit address (ioctl I2C_SLAVE).
bool bindAddress(int fd, std::uint8_t address);

/// One combined transaction (ioctl I2C_RDWR): write the register number, then
/// read `n` bytes.
bool read(int fd, std::uint8_t address, std::uint8_t r, std::uint8_t* buf, std::uint8_t n);

/// One plain write of the register number followed by `n` data bytes (at
/// most 31), to the address bound by bindAddress.
bool write(int fd, std::uint8_t r, const std::uint8_t* data, std::uint8_t n);

inline constexpr std::uint8_t MAX_WRITE_DATA = 31;  // frame never exceeds 32 bytes

}  // namespace navletlib::i2c
