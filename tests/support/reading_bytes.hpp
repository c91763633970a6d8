// SPDX-License-Identifier: MIT
// Readings back to the register bytes the chip produced them from, so that a
// test can ask the virtual chip whether it ever produced a delivered reading.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "bytes.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"

namespace support {

// Register units per physical unit, as documented for each quantity.
inline constexpr double kAccelLsb = 100.0;
inline constexpr double kMagLsb = 16.0;
inline constexpr double kAngleLsb = 2880.0 / std::numbers::pi;
inline constexpr double kQuatLsb = 16384.0;

inline void put(std::uint8_t* p, float value, double lsb) {
    const double r = std::clamp(std::round(static_cast<double>(value) * lsb), -32768.0, 32767.0);
    const auto bytes = support::le16Bytes(static_cast<std::int16_t>(r));
    std::copy(bytes.begin(), bytes.end(), p);
}

inline void putVec(std::uint8_t* p, const navletlib::Vector3& v, double lsb) {
    put(p, v.x, lsb);
    put(p + 2, v.y, lsb);
    put(p + 4, v.z, lsb);
}

inline Bytes encodeRaw(const navletlib::BNO055::RawSensorData& d) {
    Bytes w(18);
    putVec(&w[0], d.accel, kAccelLsb);
    putVec(&w[6], d.mag, kMagLsb);
    putVec(&w[12], d.gyro, kAngleLsb);
    return w;
}

inline Bytes encodeEuler(const navletlib::Vector3& e) {
    Bytes w(6);
    put(&w[0], e.z, kAngleLsb);  // heading
    put(&w[2], e.x, kAngleLsb);  // roll
    put(&w[4], e.y, kAngleLsb);  // pitch
    return w;
}

inline Bytes encodeQuat(const navletlib::Quaternion& q) {
    Bytes w(8);
    put(&w[0], q.w, kQuatLsb);
    put(&w[2], q.x, kQuatLsb);
    put(&w[4], q.y, kQuatLsb);
    put(&w[6], q.z, kQuatLsb);
    return w;
}

inline Bytes encodeAll(const navletlib::BNO055::AllData& d) {
    Bytes w(navletsim::chipreg::WINDOW_LEN);
    putVec(&w[0], d.accel, kAccelLsb);
    putVec(&w[6], d.mag, kMagLsb);
    putVec(&w[12], d.gyro, kAngleLsb);
    const Bytes e = encodeEuler(d.euler);
    std::copy(e.begin(), e.end(), w.begin() + 18);
    const Bytes q = encodeQuat(d.quat);
    std::copy(q.begin(), q.end(), w.begin() + 24);
    putVec(&w[32], d.linear_accel, kAccelLsb);
    putVec(&w[38], d.gravity, kAccelLsb);
    w[44] = static_cast<std::uint8_t>(d.temp);
    return w;
}

inline Bytes encodeVec(const navletlib::Vector3& v, double lsb) {
    Bytes w(6);
    putVec(w.data(), v, lsb);
    return w;
}

}  // namespace support
