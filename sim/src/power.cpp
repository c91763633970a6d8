// SPDX-License-Identifier: MIT
// VirtualChip: boot and resets, silence, the chip's timing and its
// operating mode.
#include "chip_state.hpp"
#include "sensor_settings.hpp"

namespace navletsim {

void VirtualChip::State::reset(Clock::time_point now) {
    ++resets;
    setPin(false);  // the pin is low while the chip boots
    booting = true;
    // The latest time the clock can hold keeps settleMode() from ending the boot.
    bootUntil = neverBoots ? Clock::time_point::max() : now + timing.boot;
}

// The old mode stays in effect until settleMode() finds the delay over. Another call before then
// replaces the target and starts the delay again.
void VirtualChip::State::startModeSwitch(Clock::time_point now, Mode to) {
    target = to;
    switching = true;
    switchEnd = now + (target == Mode::Config ? timing.toConfig : timing.fromConfig);
}

void VirtualChip::State::settleMode(Clock::time_point now) {
    // Nothing runs on a timer: transitions happen when someone looks, which is why the accessors
    // call settle() first. Passing bootUntil dates the power-on to the moment the boot ended,
    // however late that look comes.
    if (booting && now >= bootUntil)
        powerOn(bootUntil);
    if (switching && now >= switchEnd) {
        effective = target;
        switching = false;
        const auto use = modes::sensorsOf(effective);
        // Fusion takes over the sensor settings on page 1 when the switch completes, not when it
        // is requested.
        if (use.fusion)
            sensors::applyFusion({use.acc, use.mag, use.gyr}, p1);
    }
}

bool VirtualChip::State::sampling() const noexcept {
    return !booting && !switching && effective != Mode::Config && !frozenSample;
}

void VirtualChip::setChipId(std::uint8_t id) {
    std::lock_guard lock(m_);
    s_->chipId = id;
}

void VirtualChip::setBootTime(std::chrono::milliseconds boot) {
    std::lock_guard lock(m_);
    // A boot under way keeps its end time; the new duration counts from the next reset.
    s_->timing.boot = boot;
}

void VirtualChip::setModeSwitchTimes(std::chrono::milliseconds toConfig,
                                     std::chrono::milliseconds fromConfig) {
    std::lock_guard lock(m_);
    s_->timing.toConfig = toConfig;
    s_->timing.fromConfig = fromConfig;
}

void VirtualChip::brownOut() {
    {
        // The block ends the lock, so that notifyPin() is called without m_ held.
        std::lock_guard lock(m_);
        const auto now = Clock::now();
        s_->settle(now);
        s_->reset(now);
    }
    notifyPin();
}

void VirtualChip::restart() {
    {
        std::lock_guard lock(m_);
        const auto now = Clock::now();
        s_->settle(now);
        s_->reset(now);
        // Skips the boot time, whereas brownOut() lets it run. A chip set never to boot stays
        // booting here too.
        if (!s_->neverBoots)
            s_->powerOn(now);
    }
    notifyPin();
}

void VirtualChip::setNeverBoots(bool never) {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    s_->settle(now);
    s_->neverBoots = never;
    // A boot in progress starts over with its full duration from now. Otherwise only the flag
    // changes, and the next reset applies it.
    if (s_->booting)
        s_->bootUntil = never ? Clock::time_point::max() : now + s_->timing.boot;
}

void VirtualChip::setSilent(bool silent) {
    std::lock_guard lock(m_);
    s_->silent = silent;
}

bool VirtualChip::answering() const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    return s_->answering();
}

bool VirtualChip::booting() const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    return s_->booting;
}

Mode VirtualChip::mode() const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    return s_->effective;
}

int VirtualChip::resets() const {
    std::lock_guard lock(m_);
    return s_->resets;
}

}  // namespace navletsim
