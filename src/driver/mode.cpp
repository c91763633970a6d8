// SPDX-License-Identifier: MIT
// Operating mode, power state, clock source, axis placement and the
// data-ready interrupts.
//
// Configuration registers take writes only while the chip is in Config, so
// the operations that write them switch to Config, write, and switch back to
// the mode the device was in. Every chosen value is recorded in the state
// record before it is written, for reconnection to write it again.
#include "core/impl.hpp"

#include "bus/page1.hpp"
#include "bus/pause.hpp"
#include "driver/detour.hpp"

namespace navletlib {

namespace {

constexpr std::uint8_t code(OpMode mode) noexcept {
    return static_cast<std::uint8_t>(mode);
}

}  // namespace

void BNO055::Impl::switchMode(OpMode mode) {
    {
        const MutexLock lock(busMutex);
        currentMode = mode;
    }
    write8(reg::OPR_MODE, code(mode));
    pause(mode == OpMode::Config ? reg::WAIT_MODE_TO_CONFIG : reg::WAIT_MODE_FROM_CONFIG);
}

void BNO055::setMode(OpMode mode) {
    Impl& d = *impl_;
    const BusHold hold(d);
    const OpMode previous = d.recordedMode();
    if (isFusion(previous) && !isFusion(mode) && mode != OpMode::Config) {
        // The fusion has overwritten the sensors' settings: write the
        // application's own again before the sensors run on them.
        SensorSettings settings;
        {
            const MutexLock lock(d.busMutex);
            settings = d.page1.sensors;
        }
        const Page1Writes writes = Page1Record::sensorWrites(settings, OpMode::Config);
        if (!writes.empty()) {
            d.switchMode(OpMode::Config);
            Page1Guard(d).write(writes);
        }
    }
    d.switchMode(mode);
}

OpMode BNO055::getMode() {
    std::uint8_t value = 0;
    if (!impl_->read8(reg::OPR_MODE, value)) {
        throw IMUError("Failed to get OPR_MODE");
    }
    // Reported as read, unmasked; the recorded mode is left alone.
    return static_cast<OpMode>(value);
}

void BNO055::enterSuspendMode() {
    // The mode before suspend is deliberately forgotten: waking up lands in
    // Config unless setMode() chose another mode meanwhile.
    const BusHold hold(*impl_);
    impl_->switchMode(OpMode::Config);
    pause(reg::WAIT_SUSPEND_CONFIG);
    impl_->write8(reg::PWR_MODE, reg::POWER_SUSPEND);
    pause(reg::WAIT_POWER_MODE);
}

void BNO055::enterNormalMode() {
    const BusHold hold(*impl_);
    impl_->write8(reg::PWR_MODE, reg::POWER_NORMAL);
    pause(reg::WAIT_POWER_MODE);
    impl_->switchMode(impl_->recordedMode());
    pause(reg::WAIT_WAKE_FINAL);
}

void BNO055::setExtCrystalUse(bool use) {
    Impl& d = *impl_;
    applySetting(
        d,
        [&d, use]() {
            d.busMutex.assertHeld();  // applySetting holds it
            d.extCrystal = use;
            return use;
        },
        [&d](bool) {
            // The trigger writes the recorded clock source.
            selectPage(d, reg::PAGE_0);
            d.trigger(reg::SYS_TRIGGER_NONE);
        });
}

void BNO055::setAxisRemap(AxisMapConfig config) {
    Impl& d = *impl_;
    applySetting(
        d,
        [&d, config]() {
            d.busMutex.assertHeld();  // applySetting holds it
            d.axisRemap = config;
            return static_cast<std::uint8_t>(config);
        },
        [&d](std::uint8_t value) { d.write8(reg::AXIS_MAP_CONFIG, value); });
}

void BNO055::setAxisSign(AxisMapSign sign) {
    Impl& d = *impl_;
    applySetting(
        d,
        [&d, sign]() {
            d.busMutex.assertHeld();  // applySetting holds it
            d.axisSign = sign;
            return static_cast<std::uint8_t>(sign);
        },
        [&d](std::uint8_t value) { d.write8(reg::AXIS_MAP_SIGN, value); });
}

void BNO055::Impl::writeInterruptRouting(std::uint8_t routing) {
    Page1Writes writes;
    writes.add(reg::INT_MSK, routing);
    writes.add(reg::INT_EN, routing);
    Page1Guard(*this).write(writes);
    // An interrupt left pending would keep the pin high.
    trigger(reg::SYS_TRIGGER_RST_INT);
}

void BNO055::setDataReadyInterrupts(std::uint8_t sources) {
    Impl& d = *impl_;
    applySetting(
        d,
        [&d, sources]() {
            d.busMutex.assertHeld();  // applySetting holds it
            d.page1.dataReady = static_cast<std::uint8_t>(sources & DATA_READY_ALL);
            return d.page1.routing();
        },
        [&d](std::uint8_t routing) { d.writeInterruptRouting(routing); });
}

}  // namespace navletlib
