// SPDX-License-Identifier: MIT
// VirtualChip: the calibration levels and the offset block.
#include "calibration.hpp"

#include <algorithm>

#include "chip_state.hpp"
#include "sensor_settings.hpp"

namespace navletsim {

// Clears the hand-set levels and their hold, but leaves model_ and step_ alone, so a chosen model
// outlasts a power-on and its ramp starts over from `now`.
void Calibration::powerOn(Clock::time_point now) noexcept {
    hand_.fill(0);
    handHeld_ = false;
    rampStart_ = now;
    self_.reset();
}

// The hold set here outlasts setModel(); powerOn() ends it. Under Ramp these levels act as a
// floor, under another model they replace the motion estimate.
void Calibration::setLevels(const std::array<int, 4>& levels) noexcept {
    hand_ = levels;
    handHeld_ = true;
}

void Calibration::setModel(CalibrationModel model, std::chrono::milliseconds step,
                           Clock::time_point now) noexcept {
    model_ = model;
    step_ = step;
    rampStart_ = now;
    self_.setStep(step);
}

int Calibration::level(Sensor sensor, Clock::time_point now, outputs::Parts mode) const noexcept {
    int l = hand_[sensor];
    if (model_ == CalibrationModel::Ramp) {
        // A step of 0 would divide by zero below; the hand-set level then stands alone.
        if (step_.count() > 0) {
            // With a step of 500 ms, 1200 ms after the start gives 2, and from 1500 ms on it stays
            // 3. The cap comes before the narrowing to int, so a long run cannot overflow it.
            const auto steps = (now - rampStart_) / step_;
            l = std::max<int>(l, static_cast<int>(std::min<std::int64_t>(steps, 3)));
        }
    } else if (!handHeld_) {
        const int gyro = self_.gyro();
        const int accel = self_.accel();
        const int mag = self_.mag();
        switch (sensor) {
            case Gyro:
                l = gyro;
                break;
            case Accel:
                l = accel;
                break;
            case Mag:
                l = mag;
                break;
            case Sys:
                // The fusion is as well calibrated as the least calibrated
                // sensor it fuses; without fusion there is none.
                l = mode.fusion
                        ? std::min({mode.gyr ? gyro : 3, mode.acc ? accel : 3, mode.mag ? mag : 3})
                        : 0;
                break;
        }
    }
    // Hand-set levels are stored unchecked; the clamp keeps each within the two bits status()
    // gives it.
    return std::clamp(l, 0, 3);
}

std::uint8_t Calibration::status(Clock::time_point now, outputs::Parts mode) const noexcept {
    // Hand-set levels sys 3, gyro 3, accel 1, mag 0 pack to 0xC0 | 0x30 | 0x04 = 0xF4.
    return static_cast<std::uint8_t>(level(Sys, now, mode) << 6 | level(Gyro, now, mode) << 4 |
                                     level(Accel, now, mode) << 2 | level(Mag, now, mode));
}

bool Calibration::sensorsCalibrated(Clock::time_point now) const noexcept {
    // Only the Sys level looks at the mode, so an empty one serves for the three sensors.
    constexpr outputs::Parts none{false, false, false, false};
    return level(Gyro, now, none) == 3 && level(Accel, now, none) == 3 &&
           level(Mag, now, none) == 3;
}

// Feeds the motion model every sample a fusion mode took since the last look.
void VirtualChip::State::selfCalibrate(Clock::time_point now) {
    // Bounds the work of one look after a long silence; samples older than this are skipped, not
    // fed.
    constexpr std::int64_t kCatchUpSamples = 6000;
    const auto use = modes::sensorsOf(effective);
    if (calibration.model() != CalibrationModel::Motion || !sampling() || !use.fusion) {
        if (calibrationSample)
            calibration.self().pause();
        calibrationSample.reset();
        return;
    }
    const auto k = sampleIndex(now);
    // Starting at k - 1 makes the first look feed sample k alone, with no backlog.
    if (!calibrationSample || k < *calibrationSample) {  // a new start, or the motion restarted
        calibration.self().pause();
        calibrationSample = k - 1;
    }
    const auto period = modes::periodOf(effective);
    const double periodS = std::chrono::duration<double>(period).count();
    // Last fed 100 and k 103 feeds 101 to 103; k 10000 starts at 4000 instead. A second look at
    // the same k feeds nothing.
    for (auto j = std::max(*calibrationSample + 1, k - kCatchUpSamples); j <= k; ++j) {
        // Time comes from the sample's index, so the result does not depend on when the looks
        // happen.
        const double t = std::chrono::duration<double>(period * j).count();
        calibration.self().sample(sensors::clip(motionAt(motion, t), p1), periodS,
                                  {use.acc, use.mag, use.gyr});
    }
    calibrationSample = k;
}

// Fills the offset block lazily, on a read once all three sensors reach 3. With hostOffsets set,
// the block is left as it stands.
std::uint8_t VirtualChip::State::offsetRegister(Clock::time_point now, std::size_t r) {
    if (!hostOffsets && calibration.sensorsCalibrated(now)) {
        const auto plausible = VirtualChip::plausibleOffsets();
        std::copy(plausible.begin(), plausible.end(), p0.begin() + chipreg::OFFSETS);
    }
    return p0[r];
}

void VirtualChip::setCalibrationLevels(int sys, int gyro, int accel, int mag) {
    std::lock_guard lock(m_);
    // The order must match the Sensor values, which level() uses as indexes.
    s_->calibration.setLevels({sys, gyro, accel, mag});
}

void VirtualChip::setCalibrationRamp(std::chrono::milliseconds step) {
    setCalibrationModel(CalibrationModel::Ramp, step);
}

void VirtualChip::setCalibrationModel(CalibrationModel model, std::chrono::milliseconds step) {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    // Settles while the old model is still in place; the same `now` then starts the new ramp.
    s_->settle(now);
    s_->calibration.setModel(model, step, now);
}

CalibrationModel VirtualChip::calibrationModel() const {
    std::lock_guard lock(m_);
    return s_->calibration.model();
}
std::array<std::uint8_t, chipreg::OFFSETS_LEN> VirtualChip::plausibleOffsets() {
    // acc x,y,z (mg), mag x,y,z (1/16 µT), gyro x,y,z (1/16 dps), acc radius, mag radius
    constexpr std::array<std::int16_t, 11> values{-18, 27, -9, -212, 145, 388,
                                                  -3,  2,  -1, 1000, 742};
    std::array<std::uint8_t, chipreg::OFFSETS_LEN> out{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Low byte first, in two's complement: -18 becomes 0xFFEE, stored as EE FF. Eleven values
        // fill the 22 bytes exactly.
        const auto v = static_cast<std::uint16_t>(values[i]);
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

}  // namespace navletsim
