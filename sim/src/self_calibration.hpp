// SPDX-License-Identifier: MIT
// How the chip calibrates itself from what its sensors measure, one sample
// at a time, while a fusion mode runs them: the gyroscope while the chip is
// still, the accelerometer from distinct orientations each held still, the
// magnetometer from the earth's field seen from enough directions.
#pragma once

#include <chrono>
#include <vector>

#include "navletsim/motion.hpp"

namespace navletsim {

class SelfCalibration {
public:
    /// Which sensors the running fusion mode uses.
    struct Use {
        bool acc, mag, gyr;
    };

    /// `step`: the stillness that raises the gyroscope by one level, and
    /// that an orientation must be held to count for the accelerometer.
    void setStep(std::chrono::milliseconds step) noexcept;
    /// Nothing learnt (power-on).
    void reset() noexcept;
    /// The sensors stopped: a still spell ends here.
    void pause() noexcept;
    /// One sample `periodS` seconds after the previous, in the sensors' own
    /// axes and units.
    void sample(const MotionState& s, double periodS, Use use);

    int gyro() const noexcept;
    int accel() const noexcept;
    int mag() const noexcept;

private:
    double stepS_ = 1.0;
    double stillS_ = 0;      // the current still spell
    Vec3 spellGravity_{};    // gravity as the spell began
    double gyroStillS_ = 0;  // all still spells the gyroscope ran through
    bool poseCounted_ = false;
    std::vector<Vec3> poses_;   // gravity's distinct directions, each held still
    std::vector<Vec3> fields_;  // the field's distinct directions
};

}  // namespace navletsim
