// SPDX-License-Identifier: MIT
// Reconnection: reopen the bus, find and reset the chip, and write back the
// configuration the library has mirrored (through the one writer of the
// recorded configuration, bus/config_writer.hpp). Runs with busMutex held by the
// retrying primitive that escalated, using single attempts only.
#include "core/impl.hpp"

#include "bus/config_writer.hpp"
#include "bus/internals.hpp"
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
            return bus::Internals::read8_raw(impl, reg::CHIP_ID, id);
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
    if (!triggerRaw(reg::SYS_TRIGGER_RST_SYS)) {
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

    // Restore in reconnection's order (bus/config_writer.hpp); any failing
    // write ends the reconnection.
    const RecordedConfig recorded = RecordedConfig::of(*this, currentMode);
    ConfigWriter write(*this, ConfigWriter::Access::Raw, recorded);
    const bool restored = write.run(kReconnectSteps, currentMode);
    // A failed restore may have stopped on page 1; the reset chip is on page 0.
    page1Left = !restored;
    if (!restored) {
        return false;
    }
    configured.store(true);
    log(LogLevel::Info, "BNO055 reconnected successfully and state restored");
    return true;
}

bool BNO055::Impl::reconnectNow() {
    const MutexLock lock(busMutex);
    awaitBusTurn();
    return reconnect();
}

}  // namespace navletlib
