// SPDX-License-Identifier: MIT
#include "modes.hpp"

namespace navletsim::modes {

// Two lookups keyed by the operating mode alone, with no state: which outputs the mode fills, as
// flags in the order accelerometer, magnetometer, gyroscope, fusion, and how long one sample
// lasts. The two must be kept in step when a mode is added.
outputs::Parts sensorsOf(Mode m) noexcept {
    switch (m) {
        case Mode::Config:
            return {false, false, false, false};
        case Mode::AccOnly:
            return {true, false, false, false};
        case Mode::MagOnly:
            return {false, true, false, false};
        case Mode::GyroOnly:
            return {false, false, true, false};
        case Mode::AccMag:
            return {true, true, false, false};
        case Mode::AccGyro:
            return {true, false, true, false};
        case Mode::MagGyro:
            return {false, true, true, false};
        case Mode::AMG:
            return {true, true, true, false};
        case Mode::IMUPlus:
            return {true, false, true, true};
        case Mode::Compass:
            return {true, true, false, true};
        case Mode::M4G:
            return {true, true, false, true};
        case Mode::NDOF_FMC_Off:
            return {true, true, true, true};
        case Mode::NDOF:
            return {true, true, true, true};
    }
    // Reached only by a value that is none of the cases above; it then runs nothing, as in Config.
    return {false, false, false, false};
}

Clock::duration periodOf(Mode m) noexcept {
    using std::chrono::milliseconds;
    if (m == Mode::Compass)
        return milliseconds(50);
    if (m == Mode::M4G)
        return milliseconds(20);
    // Config gets this period too, although it runs no sensor.
    return milliseconds(10);
}

}  // namespace navletsim::modes
