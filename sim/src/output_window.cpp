// SPDX-License-Identifier: MIT
// VirtualChip: the motion and the output window it fills, sample by sample,
// and the windows the chip has produced.
#include <algorithm>
#include <cmath>

#include "chip_state.hpp"
#include "outputs.hpp"
#include "sensor_settings.hpp"

namespace navletsim {

// encode() writes an array of outputs::WINDOW_LEN bytes, while the bounds for overrides and stamps
// below use chipreg::WINDOW_LEN; if the two differed, those bounds would no longer fit the array.
static_assert(chipreg::WINDOW_LEN == outputs::WINDOW_LEN);

// Counts whole periods of the effective mode since motionEpoch: 37 ms at a 10 ms period gives
// sample 3. Nothing is accumulated, so a mode with another period gives another index for the same
// moment.
std::int64_t VirtualChip::State::sampleIndex(Clock::time_point now) const {
    if (frozenSample)
        return *frozenSample;
    return (now - motionEpoch) / modes::periodOf(effective);
}

// One sample of the mode's period, or, outside fusion, each sensor's latest
// sample at its own rate.
MotionState VirtualChip::State::measured(Clock::time_point now) const {
    const auto k = sampleIndex(now);
    const double t = std::chrono::duration<double>(modes::periodOf(effective) * k).count();
    MotionState st = motionAt(motion, t);
    // noiseSamples() branches on the same condition; the two must stay alike, or a reading would
    // carry the noise of another sample.
    if (frozenSample || modes::sensorsOf(effective).fusion)
        return st;
    const double elapsed = std::chrono::duration<double>(now - motionEpoch).count();
    const auto at = [&](double rateHz) {
        return motionAt(motion, sensors::sampleTime(elapsed, rateHz));
    };
    st.accel = at(sensors::accelRateHz(p1[chipreg::P1_ACC_CONFIG])).accel;
    st.gyroDps = at(sensors::gyroRateHz(p1[chipreg::P1_GYR_CONFIG_0])).gyroDps;
    st.mag = at(sensors::magRateHz(p1[chipreg::P1_MAG_CONFIG])).mag;
    return st;
}

noise::Samples VirtualChip::State::noiseSamples(Clock::time_point now) const {
    const auto k = sampleIndex(now);
    if (frozenSample || modes::sensorsOf(effective).fusion)
        return {k, k, k};
    const double elapsed = std::chrono::duration<double>(now - motionEpoch).count();
    const auto index = [&](double rateHz) {
        // The sample time went through floating point, so the product may come out as 6.9999999;
        // rounding gives 7 where truncation would give 6.
        return static_cast<std::int64_t>(
            std::llround(sensors::sampleTime(elapsed, rateHz) * rateHz));
    };
    return {index(sensors::accelRateHz(p1[chipreg::P1_ACC_CONFIG])),
            index(sensors::gyroRateHz(p1[chipreg::P1_GYR_CONFIG_0])),
            index(sensors::magRateHz(p1[chipreg::P1_MAG_CONFIG]))};
}

// Builds the window in layers: replayed bytes if the replay gives any, else the motion model, else
// zeros in Config mode; then the overrides; last the stamp, which thus wins over an override of
// its two registers.
Window VirtualChip::State::window(Clock::time_point now) const {
    Window w{};
    const auto replayed =
        replay ? replay->window(now, static_cast<std::uint8_t>(effective)) : std::nullopt;
    if (replayed) {
        w = *replayed;
    } else if (effective != Mode::Config) {
        const auto placement =
            outputs::placementOf(p0[chipreg::AXIS_MAP_CONFIG], p0[chipreg::AXIS_MAP_SIGN]);
        MotionState st = measured(now);
        if (noisy)
            st = noise::add(st, noiseSeed, noiseSamples(now), modes::sensorsOf(effective).fusion,
                            p1);
        // Noise goes in before clipping, so it cannot carry a value past the clip limits. An axis
        // map that names an axis twice, such as 0x00, falls back to the identity placement.
        st = outputs::place(sensors::clip(st, p1), placement.value_or(outputs::Placement{}));
        outputs::encode(st, modes::sensorsOf(effective), p0[chipreg::UNIT_SEL], w);
    }
    for (const auto& [reg, value] : overrides) {
        // setOutputOverride() takes registers anywhere on the page; without this test the
        // subtraction below would index outside w.
        if (reg >= chipreg::ACC_DATA && reg < chipreg::ACC_DATA + chipreg::WINDOW_LEN)
            w[reg - chipreg::ACC_DATA] = value;
    }
    if (stampReg && *stampReg >= chipreg::ACC_DATA &&
        std::size_t{*stampReg} + 1 < chipreg::ACC_DATA + chipreg::WINDOW_LEN &&
        effective != Mode::Config) {
        const auto k = static_cast<std::uint64_t>(sampleIndex(now));
        // Low byte first, modulo 65536: sample 0x12345 is stored as 0x45, 0x23.
        w[*stampReg - chipreg::ACC_DATA] = static_cast<std::uint8_t>(k & 0xFF);
        w[*stampReg + 1 - chipreg::ACC_DATA] = static_cast<std::uint8_t>((k >> 8) & 0xFF);
    }
    return w;
}

void VirtualChip::State::freezeOutputs(Clock::time_point now) {
    if (!frozenOutputs)
        frozenOutputs = window(now);
}

bool VirtualChip::State::readsOutputs(std::uint8_t onPage, std::uint8_t reg,
                                      std::size_t len) noexcept {
    // Tests for overlap: two bytes starting one register before ACC_DATA count, one byte there
    // does not.
    return onPage == 0 && reg < chipreg::ACC_DATA + chipreg::WINDOW_LEN &&
           reg + len > chipreg::ACC_DATA;
}

// Suspended, the outputs keep the sample they showed.
void VirtualChip::State::setPower(Clock::time_point now, std::uint8_t pwrMode) {
    // A repeated suspend keeps the first index. Any other power mode releases it, and the index
    // then jumps ahead by the time spent suspended, as motionEpoch has not moved.
    if (pwrMode == chipreg::POWER_SUSPEND) {
        if (!frozenSample)
            frozenSample = sampleIndex(now);
    } else {
        frozenSample.reset();
    }
}

void VirtualChip::setMotion(const MotionParams& params) {
    std::lock_guard lock(m_);
    // motionEpoch stays, so the new motion is entered at the time already elapsed, not at its
    // start.
    s_->motion = params;
}

MotionParams VirtualChip::motion() const {
    std::lock_guard lock(m_);
    return s_->motion;
}

void VirtualChip::restartMotion() {
    std::lock_guard lock(m_);
    s_->motionEpoch = Clock::now();
}

void VirtualChip::startMotion(const MotionParams& params) {
    std::lock_guard lock(m_);
    // Both change under one lock; with setMotion() and then restartMotion(), a reader could get in
    // between and see the new motion at the old time.
    s_->motion = params;
    s_->motionEpoch = Clock::now();
}

void VirtualChip::setOutputOverride(std::uint8_t reg, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(m_);
    // Adds to the overrides already set, replacing those of the same registers; bytes that would
    // run past the page are dropped.
    for (std::size_t i = 0; i < bytes.size() && reg + i < regmap::PAGE_SIZE; ++i)
        s_->overrides[static_cast<std::uint8_t>(reg + i)] = bytes[i];
}

void VirtualChip::clearOutputOverrides() {
    std::lock_guard lock(m_);
    s_->overrides.clear();
}

bool VirtualChip::wasProduced(std::uint8_t reg, const std::uint8_t* bytes, std::size_t len) const {
    // contains() does not check its range, so a span that leaves the window is turned away here.
    if (reg < chipreg::ACC_DATA || reg + len > chipreg::ACC_DATA + chipreg::WINDOW_LEN)
        return false;
    std::lock_guard lock(m_);
    return s_->produced.contains(reg - chipreg::ACC_DATA, bytes, len);
}

std::size_t VirtualChip::producedCount() const {
    std::lock_guard lock(m_);
    return s_->produced.size();
}

void VirtualChip::clearProduced() {
    std::lock_guard lock(m_);
    s_->produced.clear();
}

void VirtualChip::setProducedCapacity(std::size_t windows) {
    std::lock_guard lock(m_);
    s_->produced.setCapacity(windows);
}

std::size_t VirtualChip::producedCapacity() const {
    std::lock_guard lock(m_);
    return s_->produced.capacity();
}

void VirtualChip::setNoise(bool on) {
    std::lock_guard lock(m_);
    s_->noisy = on;
}

bool VirtualChip::noise() const {
    std::lock_guard lock(m_);
    return s_->noisy;
}

void VirtualChip::setNoiseSeed(std::uint64_t seed) {
    std::lock_guard lock(m_);
    s_->noiseSeed = seed;
}

std::int64_t VirtualChip::sampleCounter() const {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    // A mode switch that has fallen due must take effect first, because the index depends on the
    // effective mode's period.
    s_->settle(now);
    return s_->sampleIndex(now);
}

void VirtualChip::setSampleStamp(std::optional<std::uint8_t> reg) {
    std::lock_guard lock(m_);
    s_->stampReg = reg;
}

}  // namespace navletsim
