// SPDX-License-Identifier: MIT
// Behaviour of the value types: calibration test, the exception, and the
// quaternion-to-Euler conversion.
#include "navletlib/types.hpp"

#include <cmath>

namespace navletlib {

bool CalibrationStatus::isFullyCalibrated() const noexcept {
    return sys == 3 && gyro == 3 && accel == 3 && mag == 3;
}

IMUError::IMUError(const std::string& message) : std::runtime_error(message) {}
IMUError::IMUError(const char* message) : std::runtime_error(message) {}

Vector3 toEulerDegrees(const Quaternion& q) noexcept {
    constexpr float kPi = 3.14159265358979323846f;
    const float w = q.w, x = q.x, y = q.y, z = q.z;

    const float roll = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    const float s = 2.0f * (w * y - x * z);
    // Outside the domain of asin (an unnormalised input) the pitch is pinned
    // to exactly ±90 degrees instead of becoming NaN.
    const float pitch = std::fabs(s) >= 1.0f ? std::copysign(kPi / 2.0f, s) : std::asin(s);
    const float yaw = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));

    const auto degrees = [](float radians) { return (radians * 180.0f) / kPi; };
    float yawDeg = degrees(yaw);
    if (yawDeg < 0.0f) {
        yawDeg += 360.0f;
        // A yaw a hair below zero rounds to exactly 360 here: that is the
        // direction of 0, the end of the range that belongs to it.
        if (yawDeg >= 360.0f) {
            yawDeg = 0.0f;
        }
    }
    return Vector3{degrees(roll), degrees(pitch), yawDeg};
}

}  // namespace navletlib
