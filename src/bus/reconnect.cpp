// Reconnection: reopen the bus, find and reset the chip, and write back the
// configuration the library has mirrored. Runs with busMutex held by the
// retrying primitive that escalated, using single attempts only.
#include "core/impl.hpp"

#include "bus/pause.hpp"
#include "core/detect.hpp"

namespace navletlib {

namespace {

/// Identity probes with single raw attempts (busMutex is held).
bool probeIdentity(BNO055::Impl& impl, int probes, detect::Window window) REQUIRES(impl.busMutex) {
    std::uint8_t lastId = 0;
    return detect::forIdentity(
        [&impl](std::uint8_t& id) {
            impl.busMutex.assertHeld();  // called by forIdentity within this function
            return impl.read8_raw(reg::CHIP_ID, id);
        },
        probes, window, lastId);
}

}  // namespace

bool BNO055::Impl::reconnect() {
    ++reconnectAttempts;
    log(LogLevel::Warning, "Attempting to reconnect I2C and reinitialize BNO055...");
    closeBus();
    pause(reg::WAIT_RECONNECT_CLOSED);
    if (!open_i2c()) {
        return false;
    }
    if (!probeIdentity(*this, reg::RECONNECT_DETECT_PROBES,
                       detect::window(detect::Clock::now(), reg::DETECT_WINDOW))) {
        log(LogLevel::Error, "Reconnection failed: BNO055 not detected or failed to boot");
        return false;
    }
    if (!write8_raw(reg::SYS_TRIGGER, reg::SYS_TRIGGER_RST_SYS)) {
        return false;
    }
    const auto resetAt = detect::Clock::now();
    pause(reg::WAIT_RESET);
    if (!probeIdentity(*this, reg::RECONNECT_BOOT_PROBES,
                       detect::window(resetAt, reg::BOOT_WINDOW))) {
        log(LogLevel::Error, "Reconnection failed: BNO055 did not boot after reset");
        return false;
    }
    pause(reg::WAIT_AFTER_BOOT);

    // Restore, in this order; any failing write ends the reconnection.
    const auto restore = [this](std::uint8_t r, std::uint8_t v, std::chrono::milliseconds wait)
                             REQUIRES(busMutex) {
                                 if (!write8_raw(r, v)) {
                                     return false;
                                 }
                                 pause(wait);
                                 return true;
                             };
    const bool restored =
        restore(reg::PWR_MODE, reg::POWER_NORMAL, reg::WAIT_POWER_MODE) &&
        restore(reg::PAGE_ID, reg::PAGE_0, std::chrono::milliseconds(0)) &&
        restore(reg::SYS_TRIGGER, extCrystal ? reg::SYS_TRIGGER_CLK_SEL : reg::SYS_TRIGGER_NONE,
                reg::WAIT_RESTORE_WRITE) &&
        restore(reg::UNIT_SEL, unitSel, reg::WAIT_RESTORE_WRITE) &&
        restore(reg::OPR_MODE, static_cast<std::uint8_t>(OpMode::Config),
                reg::WAIT_RESTORE_CONFIG) &&
        restore(reg::AXIS_MAP_CONFIG, static_cast<std::uint8_t>(axisRemap),
                reg::WAIT_RESTORE_WRITE) &&
        restore(reg::AXIS_MAP_SIGN, static_cast<std::uint8_t>(axisSign), reg::WAIT_RESTORE_WRITE);
    if (!restored) {
        return false;
    }
    // The sensors' settings, as begin writes them for the recorded mode.
    Page1Writes page1 = page1Writes(sensorSettings, currentMode);
    motionSettings.addWrites(page1);
    if (!page1.empty()) {
        bool written = restore(reg::PAGE_ID, reg::PAGE_1, reg::WAIT_PAGE1_WRITE);
        for (const auto& w : page1) {
            written = written && restore(w.reg, w.value, reg::WAIT_PAGE1_WRITE);
        }
        if (!(written && restore(reg::PAGE_ID, reg::PAGE_0, reg::WAIT_RESTORE_WRITE))) {
            return false;
        }
    }
    if (offsetsValid) {
        if (!writeLen_raw(reg::ACC_OFFSET_X_LSB, cachedOffsets.data(),
                          static_cast<std::uint8_t>(cachedOffsets.size()))) {
            return false;
        }
        pause(reg::WAIT_RESTORE_WRITE);
    }
    const std::uint8_t routing = interruptRouting();
    if (routing != 0 && !(restore(reg::PAGE_ID, reg::PAGE_1, reg::WAIT_PAGE1_WRITE) &&
                          restore(reg::INT_MSK, routing, reg::WAIT_PAGE1_WRITE) &&
                          restore(reg::INT_EN, routing, reg::WAIT_PAGE1_WRITE) &&
                          restore(reg::PAGE_ID, reg::PAGE_0, reg::WAIT_PAGE1_WRITE))) {
        return false;
    }
    if (!restore(reg::OPR_MODE, static_cast<std::uint8_t>(currentMode), reg::WAIT_RESTORE_MODE)) {
        return false;
    }
    configured.store(true);
    log(LogLevel::Info, "BNO055 reconnected successfully and state restored");
    return true;
}

}  // namespace navletlib
