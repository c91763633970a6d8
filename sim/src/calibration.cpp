// VirtualChip: the calibration levels and the offset block.
#include "calibration.hpp"

#include <algorithm>

#include "chip_state.hpp"

namespace navletsim {

void Calibration::powerOn(Clock::time_point now) noexcept {
    levels_.fill(0);
    rampStart_ = now;
}

void Calibration::setRamp(std::chrono::milliseconds step, Clock::time_point now) noexcept {
    rampStep_ = step;
    rampStart_ = now;
}

int Calibration::level(Sensor sensor, Clock::time_point now) const noexcept {
    int l = levels_[sensor];
    if (rampStep_.count() > 0) {
        const auto steps = (now - rampStart_) / rampStep_;
        l = std::max<int>(l, static_cast<int>(std::min<std::int64_t>(steps, 3)));
    }
    return std::clamp(l, 0, 3);
}

std::uint8_t Calibration::status(Clock::time_point now) const noexcept {
    return static_cast<std::uint8_t>(level(Sys, now) << 6 | level(Gyro, now) << 4 |
                                     level(Accel, now) << 2 | level(Mag, now));
}

bool Calibration::sensorsCalibrated(Clock::time_point now) const noexcept {
    return level(Gyro, now) == 3 && level(Accel, now) == 3 && level(Mag, now) == 3;
}

std::uint8_t VirtualChip::State::offsetRegister(Clock::time_point now, std::size_t r) {
    if (!hostOffsets && calibration.sensorsCalibrated(now)) {
        const auto plausible = VirtualChip::plausibleOffsets();
        std::copy(plausible.begin(), plausible.end(), p0.begin() + chipreg::OFFSETS);
    }
    return p0[r];
}

void VirtualChip::setCalibrationLevels(int sys, int gyro, int accel, int mag) {
    std::lock_guard lock(m_);
    s_->calibration.setLevels({sys, gyro, accel, mag});
}

void VirtualChip::setCalibrationRamp(std::chrono::milliseconds step) {
    std::lock_guard lock(m_);
    s_->calibration.setRamp(step, Clock::now());
}

std::array<std::uint8_t, chipreg::OFFSETS_LEN> VirtualChip::plausibleOffsets() {
    // acc x,y,z (mg), mag x,y,z (1/16 µT), gyro x,y,z (1/16 dps), acc radius, mag radius
    constexpr std::array<std::int16_t, 11> values{-18, 27, -9, -212, 145, 388,
                                                  -3,  2,  -1, 1000, 742};
    std::array<std::uint8_t, chipreg::OFFSETS_LEN> out{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(values[i]);
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

}  // namespace navletsim
