// Initialisation and reset: detect the chip, reset it, write the base
// configuration and enter the requested mode.
#include "core/impl.hpp"

#include <optional>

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
    const RecursiveLock config(d.configMutex);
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
    d.write8(reg::SYS_TRIGGER, reg::SYS_TRIGGER_RST_SYS);
    const auto resetAt = detect::Clock::now();
    pause(reg::WAIT_RESET);

    if (!detectChip(d, reg::BEGIN_BOOT_ATTEMPTS, detect::window(resetAt, reg::BOOT_WINDOW), id)) {
        d.log(LogLevel::Error, "BNO055 did not respond after software reset");
        return false;
    }
    pause(reg::WAIT_AFTER_BOOT);

    // Base configuration; the chip stays in Config until the final switch.
    d.write8(reg::PWR_MODE, reg::POWER_NORMAL);
    pause(reg::WAIT_POWER_MODE);
    d.write8(reg::PAGE_ID, reg::PAGE_0);
    {
        const MutexLock lock(d.busMutex);
        d.unitSel = reg::UNIT_SEL_DEFAULT;
    }
    d.write8(reg::UNIT_SEL, reg::UNIT_SEL_DEFAULT);
    pause(reg::WAIT_INIT_WRITE);

    // The recorded configuration, as a reconnection would write it, so the
    // chip behaves the same before and after the first bus glitch. The
    // record starts out at the chip's power-on values.
    std::optional<OffsetBlock> offsets;
    std::uint8_t dataReady = 0;
    bool extCrystal = false;
    AxisMapConfig remap{};
    AxisMapSign sign{};
    SensorSettings settings;
    MotionSettings motionSettings;
    {
        const MutexLock lock(d.busMutex);
        extCrystal = d.extCrystal;
        remap = d.axisRemap;
        sign = d.axisSign;
        dataReady = d.interruptRouting();
        settings = d.sensorSettings;
        motionSettings = d.motionSettings;
        if (d.offsetsValid) {
            offsets = d.cachedOffsets;
        }
    }
    d.write8(reg::SYS_TRIGGER, extCrystal ? reg::SYS_TRIGGER_CLK_SEL : reg::SYS_TRIGGER_NONE);
    pause(reg::WAIT_INIT_WRITE);
    d.write8(reg::AXIS_MAP_CONFIG, static_cast<std::uint8_t>(remap));
    pause(reg::WAIT_RESTORE_WRITE);
    d.write8(reg::AXIS_MAP_SIGN, static_cast<std::uint8_t>(sign));
    pause(reg::WAIT_RESTORE_WRITE);
    if (offsets) {
        d.writeLen(reg::ACC_OFFSET_X_LSB, offsets->data(),
                   static_cast<std::uint8_t>(offsets->size()));
        pause(reg::WAIT_RESTORE_WRITE);
    }
    if (dataReady != 0) {
        d.writeInterruptRouting(dataReady);
    }

    if (mode == OpMode::AMG) {
        // Without fusion the sensors can run at their fastest data rates.
        d.log(LogLevel::Info, "AMG mode: overclocking sub-sensors to maximum physical ODR.");
    }
    Page1Writes page1 = page1Writes(settings, mode);
    motionSettings.addWrites(page1);
    d.writePage1(page1);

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
    const RecursiveLock config(impl_->configMutex);
    impl_->log(LogLevel::Info, "Performing hardware reset...");
    return begin(impl_->recordedMode());
}

}  // namespace navletlib
