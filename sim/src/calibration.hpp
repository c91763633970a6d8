// SPDX-License-Identifier: MIT
// The calibration levels the chip reports in CALIB_STAT, by one of two
// models (CalibrationModel): the chip's own, from the motion its sensors
// measure (SelfCalibration), or a ramp that raises every level by one each
// step from power-on whatever the motion. Levels set by hand hold under the
// motion model until the next power-on, and are the least the ramp shows.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "navletsim/chip.hpp"
#include "outputs.hpp"
#include "self_calibration.hpp"

namespace navletsim {

class Calibration {
public:
    enum Sensor : std::size_t { Sys = 0, Gyro = 1, Accel = 2, Mag = 3 };

    /// Levels back to 0, nothing learnt; a ramp counts from `now` again.
    void powerOn(Clock::time_point now) noexcept;
    void setLevels(const std::array<int, 4>& levels) noexcept;
    void setModel(CalibrationModel model, std::chrono::milliseconds step,
                  Clock::time_point now) noexcept;
    CalibrationModel model() const noexcept { return model_; }
    std::chrono::milliseconds step() const noexcept { return step_; }
    /// What the motion model learns; fed while a fusion mode runs.
    SelfCalibration& self() noexcept { return self_; }

    /// The level of one sensor at `now`, 0 to 3, with `mode` the outputs
    /// the running mode fills (the system level comes from fusion).
    int level(Sensor sensor, Clock::time_point now, outputs::Parts mode) const noexcept;
    /// CALIB_STAT at `now`.
    std::uint8_t status(Clock::time_point now, outputs::Parts mode) const noexcept;
    /// Gyroscope, accelerometer and magnetometer all at 3.
    bool sensorsCalibrated(Clock::time_point now) const noexcept;

private:
    CalibrationModel model_ = CalibrationModel::Motion;
    std::chrono::milliseconds step_{1000};
    std::array<int, 4> hand_{};  // sys, gyro, accel, mag
    bool handHeld_ = false;      // levels set by hand since power-on
    Clock::time_point rampStart_{};
    SelfCalibration self_;
};

}  // namespace navletsim
