// The calibration levels the chip reports in CALIB_STAT: levels set by hand,
// and a ramp that raises every level by one each step from power-on.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "navletsim/chip.hpp"

namespace navletsim {

class Calibration {
public:
    enum Sensor : std::size_t { Sys = 0, Gyro = 1, Accel = 2, Mag = 3 };

    /// Levels back to 0; a ramp counts from `now` again.
    void powerOn(Clock::time_point now) noexcept;
    void setLevels(const std::array<int, 4>& levels) noexcept { levels_ = levels; }
    void setRamp(std::chrono::milliseconds step, Clock::time_point now) noexcept;

    /// The level of one sensor at `now`, 0 to 3.
    int level(Sensor sensor, Clock::time_point now) const noexcept;
    /// CALIB_STAT at `now`.
    std::uint8_t status(Clock::time_point now) const noexcept;
    /// Gyroscope, accelerometer and magnetometer all at 3.
    bool sensorsCalibrated(Clock::time_point now) const noexcept;

private:
    std::array<int, 4> levels_{};  // sys, gyro, accel, mag
    std::chrono::milliseconds rampStep_{0};
    Clock::time_point rampStart_{};
};

}  // namespace navletsim
