// SPDX-License-Identifier: MIT
// The chip's UART register protocol: one request frame, one response frame.
//
//   write: AA 00 r n data...   ->  EE 01 (any other status fails)
//   read:  AA 01 r n           ->  BB n data...   (EE status fails)
//
// Each exchange discards whatever input is still queued before it sends its
// request, so a late answer to an earlier, failed exchange can never be taken
// for the answer to this one. Every part of the response is awaited with
// poll for at most `timeoutMs`; the exchange never reads beyond its frame.
#pragma once

#include <cstdint>

namespace navletlib::uart {

inline constexpr std::uint8_t START = 0xAA;
inline constexpr std::uint8_t CMD_WRITE = 0x00;
inline constexpr std::uint8_t CMD_READ = 0x01;
inline constexpr std::uint8_t ACK = 0xEE;
inline constexpr std::uint8_t ACK_WRITE_SUCCESS = 0x01;
inline constexpr std::uint8_t READ_RESPONSE = 0xBB;
inline constexpr std::uint8_t MAX_WRITE_DATA = 31;  // request never exceeds 35 bytes

/// The response wait T in whole milliseconds: seconds × 1000, truncated.
/// Values the wait cannot represent are clamped: negative and NaN give 0
/// (only bytes already queued count), very large values the longest wait
/// poll accepts.
int timeoutMillis(double seconds) noexcept;

/// VTIME for the serial port: seconds × 10, truncated, clamped to 0..255
/// (25.5 s); NaN gives 0.
std::uint8_t timeoutTenths(double seconds) noexcept;

/// Write `n` bytes (at most MAX_WRITE_DATA) to the registers from `r`.
bool writeExchange(int fd, int timeoutMs, std::uint8_t r, const std::uint8_t* data, std::uint8_t n);

/// Read `n` bytes from the registers from `r` into `buf`. After a failure the
/// contents of `buf` are unspecified.
bool readExchange(int fd, int timeoutMs, std::uint8_t r, std::uint8_t* buf, std::uint8_t n);

}  // namespace navletlib::uart
