// SPDX-License-Identifier: MIT
// Initialisation and reset: detect the chip, reset it, write the base
// configuration and enter the requested mode.
#include "core/impl.hpp"

#include <optional>

#include "bus/config_writer.hpp"
#include "bus/hold.hpp"
#include "bus/pause.hpp"
#include "core/detect.hpp"
#include "driver/hex.hpp"

namespace navletlib {

namespace {

/// Identity probes of begin: single attempts that never escalate into a
/// reconnection, so that a bus where nothing answers fails within the window.
bool detectChip(BNO055::Impl& impl, int attempts, detect::Window window, std::uint8_t& lastId) {
    return detect::forIdentity([&impl](std::uint8_t& id) { return impl.probe8(reg::CHIP_ID, id); },
                               attempts, window, lastId);
}

}  // namespace

bool BNO055::begin(OpMode mode) {
    Impl& d = *impl_;
    // The configuration lock, held with the bus: the chip is reset and in
    // Config throughout, so readers wait meanwhile.
    const BusHold hold(d);
    {
        // Readers may be running: the bus state is theirs too.
        const MutexLock lock(d.busMutex);
        if (!d.open_i2c()) {
            return false;
        }
    }

    std::uint8_t id = 0;
    if (!detectChip(d, reg::BEGIN_DETECT_ATTEMPTS,
                    detect::window(detect::Clock::now(), reg::DETECT_WINDOW), id)) {
        d.log(LogLevel::Error, "BNO055 not detected. Found ID: " + hexByte(id));
        return false;
    }

    d.switchMode(OpMode::Config);
    d.trigger(reg::SYS_TRIGGER_RST_SYS);
    const auto resetAt = detect::Clock::now();
    pause(reg::WAIT_RESET);

    if (!detectChip(d, reg::BEGIN_BOOT_ATTEMPTS, detect::window(resetAt, reg::BOOT_WINDOW), id)) {
        d.log(LogLevel::Error, "BNO055 did not respond after software reset");
        return false;
    }
    pause(reg::WAIT_AFTER_BOOT);

    // Base configuration, then the recorded configuration as a reconnection
    // writes it, so the chip behaves the same before and after the first bus
    // glitch. The chip stays in Config until the final switch.
    RecordedConfig recorded;
    {
        const MutexLock lock(d.busMutex);
        d.unitSel = reg::UNIT_SEL_DEFAULT;
        recorded = RecordedConfig::of(d, mode);
    }
    ConfigWriter(d, ConfigWriter::Access::Retrying, recorded)
        .run(kBeginSteps, mode, [&d, mode](RestoreStep step) {
            if (step == RestoreStep::Page1 && mode == OpMode::AMG) {
                // Without fusion the sensors can run at their fastest data rates.
                d.log(LogLevel::Info,
                      "AMG mode: overclocking sub-sensors to maximum physical ODR.");
            }
        });

    d.switchMode(mode);
    pause(reg::WAIT_INIT_FINAL);
    d.configured.store(true);

    if (d.autoCalibrationEnabled.load()) {
        // A new initialisation re-arms the automatic save; a missing or short
        // file only logs the load's own message.
        d.autoCalibrationSaved.store(false);
        (void)loadCalibrationFile(d.autoCalibrationPath);
    }
    return true;
}

bool BNO055::reset() {
    const BusHold hold(*impl_);
    impl_->log(LogLevel::Info, "Performing hardware reset...");
    return begin(impl_->recordedMode());
}

}  // namespace navletlib
