// SPDX-License-Identifier: MIT
// VirtualChip: the INT pin and what raises it, data-ready at the mode's
// rate and the motion events from the motion model's samples.
#include <algorithm>

#include "chip_state.hpp"
#include "sensor_settings.hpp"

namespace navletsim {

void VirtualChip::State::setPin(bool high) {
    if (intPin != high) {
        intPin = high;
        pinNews = high;
    }
}

void VirtualChip::State::raise(unsigned bit) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    if ((p1[chipreg::P1_INT_EN] & mask) == 0)
        return;
    p0[chipreg::INT_STA] |= mask;
    if (p1[chipreg::P1_INT_MSK] & mask)
        setPin(true);
}

void VirtualChip::State::clearInterrupts() {
    p0[chipreg::INT_STA] = 0;
    setPin(false);
}

void VirtualChip::State::interruptsOnPowerOn() {
    readySample.reset();
    eventSample.reset();
    setPin(false);
}

// Raises the data-ready sources once for each new sample (however many
// samples passed since the last look); the first sample of a mode counts
// from the one after it started.
void VirtualChip::State::dataReady(Clock::time_point now) {
    if (!sampling()) {
        readySample.reset();
        return;
    }
    const auto k = sampleIndex(now);
    if (!readySample || k <= *readySample) {
        readySample = k;
        return;
    }
    readySample = k;
    const auto use = modes::sensorsOf(effective);
    if (use.acc || use.fusion)
        raise(chipreg::INT_ACC_DATA_READY);
    if (use.gyr)
        raise(chipreg::INT_GYR_DATA_READY);
    const auto magEvery = std::max<std::int64_t>(1, modes::MAG_PERIOD / modes::periodOf(effective));
    if (use.mag && k % magEvery == 0)
        raise(chipreg::INT_MAG_DATA_READY);
}

// Feeds the motion event detector every sample since the last look.
void VirtualChip::State::motionEvents(Clock::time_point now) {
    constexpr std::int64_t kCatchUpSamples = 500;
    if (!sampling() || (p1[chipreg::P1_INT_EN] & chipreg::INT_MOTION_EVENTS) == 0) {
        detector.reset();
        eventSample.reset();
        return;
    }
    const auto k = sampleIndex(now);
    if (!eventSample || k < *eventSample) {  // a new start, or the motion restarted
        detector.reset();
        eventSample = k - 1;
    }
    const auto use = modes::sensorsOf(effective);
    const auto period = modes::periodOf(effective);
    const double periodMs = std::chrono::duration<double, std::milli>(period).count();
    for (auto j = std::max(*eventSample + 1, k - kCatchUpSamples); j <= k; ++j) {
        const double t = std::chrono::duration<double>(period * j).count();
        const std::uint8_t bits =
            detector.sample(sensors::clip(motionAt(motion, t), p1), periodMs, p1, use.acc, use.gyr);
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (bits & (1u << bit))
                raise(bit);
        }
    }
    eventSample = k;
}

Clock::time_point VirtualChip::State::nextSample(Clock::time_point now) const {
    if (!sampling())
        return now + std::chrono::milliseconds(10);
    return motionEpoch + modes::periodOf(effective) * (sampleIndex(now) + 1);
}

void VirtualChip::raiseInterrupt(unsigned bit) {
    if (bit > 7)
        return;
    {
        std::lock_guard lock(m_);
        s_->settle(Clock::now());
        s_->raise(bit);
    }
    notifyPin();
}

bool VirtualChip::intPin() const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    return s_->intPin;
}

void VirtualChip::setIntPinListener(std::function<void(bool high)> listener) {
    std::lock_guard lock(listenerM_);
    listener_ = std::move(listener);
}

Clock::time_point VirtualChip::tick() {
    Clock::time_point next;
    {
        std::lock_guard lock(m_);
        const auto now = Clock::now();
        s_->settle(now);
        next = s_->nextSample(now);
    }
    notifyPin();
    return next;
}

void VirtualChip::notifyPin() {
    // The listener lock first: changes are told in the order they were made.
    std::lock_guard told(listenerM_);
    std::optional<bool> news;
    {
        std::lock_guard lock(m_);
        news.swap(s_->pinNews);
    }
    if (news && listener_)
        listener_(*news);
}

}  // namespace navletsim
