// SPDX-License-Identifier: MIT
#include "sensor_settings.hpp"

#include <algorithm>
#include <cmath>

namespace navletsim::sensors {

namespace {

using chipreg::P1_ACC_CONFIG;
using chipreg::P1_GYR_CONFIG_0;
using chipreg::P1_GYR_CONFIG_1;
using chipreg::P1_MAG_CONFIG;

// What the fusion modes set: accelerometer ±4 g, 62.5 Hz, normal power;
// gyroscope ±2000 °/s, 32 Hz, normal power; magnetometer 20 Hz, regular,
// forced.
constexpr std::uint8_t FUSION_ACC = 0x0D;
constexpr std::uint8_t FUSION_GYR_0 = 0x38;
constexpr std::uint8_t FUSION_GYR_1 = 0x00;
constexpr std::uint8_t FUSION_MAG = 0x6D;

// Output data rate of each code: twice the accelerometer's bandwidth; the
// gyroscope's data rate that goes with its filter bandwidth; the
// magnetometer's data rate as set.
constexpr std::array<double, 8> ACC_RATES{15.625, 31.25, 62.5, 125, 250, 500, 1000, 2000};
constexpr std::array<double, 8> GYR_RATES{2000, 1000, 400, 200, 200, 100, 200, 100};
constexpr std::array<double, 8> MAG_RATES{2, 6, 8, 10, 15, 20, 25, 30};
constexpr std::array<double, 4> ACC_RANGES_G{2, 4, 8, 16};
// Codes 5 to 7 are reserved; the chip then stays at its widest range.
constexpr std::array<double, 8> GYR_RANGES_DPS{2000, 1000, 500, 250, 125, 2000, 2000, 2000};

double clamp(double v, double limit) noexcept {
    return std::clamp(v, -limit, limit);
}

Vec3 clamp(const Vec3& v, double limit) noexcept {
    return {clamp(v.x, limit), clamp(v.y, limit), clamp(v.z, limit)};
}

}  // namespace

void applyFusion(Use use, std::array<std::uint8_t, regmap::PAGE_SIZE>& page1) noexcept {
    if (use.acc)
        page1[P1_ACC_CONFIG] = FUSION_ACC;
    if (use.gyr) {
        page1[P1_GYR_CONFIG_0] = FUSION_GYR_0;
        page1[P1_GYR_CONFIG_1] = FUSION_GYR_1;
    }
    if (use.mag)
        page1[P1_MAG_CONFIG] = FUSION_MAG;
}

double accelRateHz(std::uint8_t accConfig) noexcept {
    return ACC_RATES[(accConfig >> 2) & 0x07];
}

double accelBandwidthHz(std::uint8_t accConfig) noexcept {
    return accelRateHz(accConfig) / 2;
}

double gyroBandwidthHz(std::uint8_t gyrConfig0) noexcept {
    constexpr std::array<double, 8> BANDWIDTHS{523, 230, 116, 47, 23, 12, 64, 32};
    return BANDWIDTHS[(gyrConfig0 >> 3) & 0x07];
}

double gyroRateHz(std::uint8_t gyrConfig0) noexcept {
    return GYR_RATES[(gyrConfig0 >> 3) & 0x07];
}

double magRateHz(std::uint8_t magConfig) noexcept {
    return MAG_RATES[magConfig & 0x07];
}

MotionState clip(MotionState s, const std::array<std::uint8_t, regmap::PAGE_SIZE>& page1) noexcept {
    s.accel = clamp(s.accel, ACC_RANGES_G[page1[P1_ACC_CONFIG] & 0x03] * STANDARD_GRAVITY);
    s.gyroDps = clamp(s.gyroDps, gyroRangeDps(page1));
    return s;
}

double gyroRangeDps(const std::array<std::uint8_t, regmap::PAGE_SIZE>& page1) noexcept {
    return GYR_RANGES_DPS[page1[P1_GYR_CONFIG_0] & 0x07];
}

double sampleTime(double seconds, double rateHz) noexcept {
    return std::floor(seconds * rateHz) / rateHz;
}

}  // namespace navletsim::sensors
