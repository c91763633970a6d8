// SPDX-License-Identifier: MIT
#include "reading_window.hpp"

#include <cmath>

namespace navlet::cli {

// Recovers the register values behind an all-data reading by undoing the library's scaling, then
// lays them out as the chip's output window. Rounding the quotient can land one step off, so
// registerValue also tries both neighbours and accepts a candidate only if multiplying it forward
// gives the same float. put stores each value low byte first, and a single value without a match
// empties the whole result.
std::optional<std::int16_t> registerValue(float value, float factor) noexcept {
    const double guess = std::round(static_cast<double>(value) / static_cast<double>(factor));
    for (const double candidate : {guess, guess - 1, guess + 1}) {
        if (candidate < -32768 || candidate > 32767)
            continue;
        const auto raw = static_cast<std::int16_t>(candidate);
        if (static_cast<float>(raw) * factor == value)
            return raw;
    }
    return std::nullopt;
}

namespace {

bool put(OutputWindow& w, std::size_t offset, float value, float factor) noexcept {
    const auto raw = registerValue(value, factor);
    if (!raw)
        return false;
    // Going through uint16_t keeps the two's complement bits: -2 becomes 0xFFFE and is stored as
    // FE, FF.
    const auto u = static_cast<std::uint16_t>(*raw);
    w[offset] = static_cast<std::uint8_t>(u & 0xFF);
    w[offset + 1] = static_cast<std::uint8_t>(u >> 8);
    return true;
}

bool putVector(OutputWindow& w, std::size_t offset, const navletlib::Vector3& v,
               float factor) noexcept {
    return put(w, offset, v.x, factor) && put(w, offset + 2, v.y, factor) &&
           put(w, offset + 4, v.z, factor);
}

}  // namespace

std::optional<OutputWindow> outputWindow(const navletlib::BNO055::AllData& r) noexcept {
    OutputWindow w{};
    // Euler angles: the chip's order is heading, roll, pitch.
    const bool ok =
        putVector(w, 0, r.accel, factor::kAccel) && putVector(w, 6, r.mag, factor::kMag) &&
        putVector(w, 12, r.gyro, factor::kAngle) && put(w, 18, r.euler.z, factor::kAngle) &&
        put(w, 20, r.euler.x, factor::kAngle) && put(w, 22, r.euler.y, factor::kAngle) &&
        put(w, 24, r.quat.w, factor::kQuat) && put(w, 26, r.quat.x, factor::kQuat) &&
        put(w, 28, r.quat.y, factor::kQuat) && put(w, 30, r.quat.z, factor::kQuat) &&
        putVector(w, 32, r.linear_accel, factor::kAccel) &&
        putVector(w, 38, r.gravity, factor::kAccel);
    if (!ok)
        return std::nullopt;
    // The 22 values above fill bytes 0 to 43, two each, which leaves the last byte for the
    // temperature.
    w[44] = static_cast<std::uint8_t>(r.temp);
    return w;
}

}  // namespace navlet::cli
