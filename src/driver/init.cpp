// Initialisation and reset: detect the chip, reset it, write the base
// configuration and enter the requested mode.
#include "driver/impl.hpp"

#include <array>

#include "bus/pause.hpp"

namespace navletlib {

namespace {

/// Probe CHIP_ID up to `attempts` times (one try each, then the escalation of
/// read8), pausing after every miss. `lastId` holds the last identity a read
/// delivered, or stays as it was when none did.
bool detect(BNO055::Impl& impl, int attempts, std::uint8_t& lastId) {
    for (int i = 0; i < attempts; ++i) {
        std::uint8_t id = 0;
        if (impl.read8(reg::CHIP_ID, id, reg::DETECT_RETRIES)) {
            lastId = id;
            if (id == reg::BNO055_ID) {
                return true;
            }
        }
        pause(reg::WAIT_ID_PROBE);
    }
    return false;
}

std::array<char, 2> hexByte(std::uint8_t value) noexcept {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0x0F]};
}

}  // namespace

bool BNO055::begin(OpMode mode) {
    Impl& d = *impl_;
    if (!d.open_i2c()) {
        return false;
    }

    std::uint8_t id = 0;
    if (!detect(d, reg::BEGIN_DETECT_ATTEMPTS, id)) {
        const auto digits = hexByte(id);
        d.log(LogLevel::Error,
              "BNO055 not detected. Found ID: 0x" + std::string(digits.data(), digits.size()));
        return false;
    }

    d.switchMode(OpMode::Config);
    d.write8(reg::SYS_TRIGGER, reg::SYS_TRIGGER_RST_SYS);
    pause(reg::WAIT_RESET);

    if (!detect(d, reg::BEGIN_BOOT_ATTEMPTS, id)) {
        d.log(LogLevel::Error, "BNO055 did not respond after software reset");
        return false;
    }
    pause(reg::WAIT_AFTER_BOOT);

    // Base configuration; the chip stays in Config until the final switch.
    d.write8(reg::PWR_MODE, reg::POWER_NORMAL);
    pause(reg::WAIT_POWER_MODE);
    d.write8(reg::PAGE_ID, reg::PAGE_0);
    d.changeMirror([&] { d.unitSel = reg::UNIT_SEL_DEFAULT; });
    d.write8(reg::UNIT_SEL, d.unitSel);
    pause(reg::WAIT_INIT_WRITE);
    d.write8(reg::SYS_TRIGGER, reg::SYS_TRIGGER_NONE);
    pause(reg::WAIT_INIT_WRITE);

    if (mode == OpMode::AMG) {
        // Without fusion the sensors can run at their fastest data rates.
        d.log(LogLevel::Info, "AMG mode: overclocking sub-sensors to maximum physical ODR.");
        d.write8(reg::PAGE_ID, reg::PAGE_1);
        pause(reg::WAIT_PAGE1_WRITE);
        d.write8(reg::ACC_CONFIG, reg::ACC_CONFIG_AMG);
        pause(reg::WAIT_PAGE1_WRITE);
        d.write8(reg::GYR_CONFIG_0, reg::GYR_CONFIG_0_AMG);
        pause(reg::WAIT_PAGE1_WRITE);
        d.write8(reg::GYR_CONFIG_1, reg::GYR_CONFIG_1_AMG);
        pause(reg::WAIT_PAGE1_WRITE);
        d.write8(reg::PAGE_ID, reg::PAGE_0);
        pause(reg::WAIT_INIT_WRITE);
    }

    d.switchMode(mode);
    pause(reg::WAIT_INIT_FINAL);

    if (d.autoCalibrationEnabled) {
        // A new initialisation re-arms the automatic save; a missing or short
        // file only logs the load's own message.
        d.autoCalibrationSaved = false;
        (void)loadCalibrationFile(d.autoCalibrationPath);
    }
    return true;
}

bool BNO055::reset() {
    impl_->log(LogLevel::Info, "Performing hardware reset...");
    return begin(impl_->currentMode);
}

}  // namespace navletlib
