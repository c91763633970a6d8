// SPDX-License-Identifier: MIT
// Identity and health: the chip's identities and revisions, its self-test
// result, system status and error code, the unique identifier on register
// page 1, and the self-test run on demand.
#include "core/impl.hpp"

#include <array>

#include "bus/page1.hpp"
#include "bus/pause.hpp"
#include "driver/or_throw.hpp"

namespace navletlib {

namespace {

// Reads identity and health registers and turns raw bytes into typed results. For chip info,
// self-test result, status and error, the noexcept getter does the work and returns an empty
// optional on failure, and its throwing twin passes that through orThrow. The unique id and the
// on-demand self-test go the other way: the throwing form works and the noexcept one catches. Only
// the self-test run changes the operating mode, holding the bus until it has switched back.
SelfTestResult selfTest(std::uint8_t bits) noexcept {
    return SelfTestResult{(bits & reg::ST_ACC) != 0, (bits & reg::ST_MAG) != 0,
                          (bits & reg::ST_GYR) != 0, (bits & reg::ST_MCU) != 0};
}

/// One register, decoded; empty when the read fails for good.
template <typename Decode>
auto register8(BNO055::Impl& impl, std::uint8_t r, Decode decode) noexcept
    -> std::optional<decltype(decode(std::uint8_t{}))> {
    std::uint8_t value = 0;
    try {
        if (!impl.read8(r, value)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        // The function is noexcept, so an exception leaving it would end the program; bus
        // exceptions become the same empty result as a failed read.
        return std::nullopt;
    }
    return decode(value);
}

/// Wait while the chip reports a running self-test; false when it still
/// does after the window, or its status cannot be read.
bool awaitSelfTest(BNO055::Impl& impl) {
    // The window starts before the first pause, and the steady clock keeps it unaffected by
    // changes to the system time.
    const auto until = std::chrono::steady_clock::now() + reg::SELF_TEST_WINDOW;
    for (;;) {
        // Pausing before the first read matters: a status read before the chip has taken up the
        // trigger would look like a finished test.
        pause(reg::WAIT_SELF_TEST_POLL);
        std::uint8_t status = 0;
        if (!impl.read8(reg::SYS_STATUS, status)) {
            return false;
        }
        // Any other status ends the wait, an error status included, so true means only that the
        // test is no longer running, not that it passed.
        if (status != reg::SYS_STATUS_SELF_TEST) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
    }
}

}  // namespace

std::string_view toString(SystemStatus status) noexcept {
    switch (status) {
        case SystemStatus::Idle:
            return "idle";
        case SystemStatus::SystemError:
            return "system error";
        case SystemStatus::InitializingPeripherals:
            return "initialising peripherals";
        case SystemStatus::SystemInitialization:
            return "system initialisation";
        case SystemStatus::ExecutingSelfTest:
            return "executing self-test";
        case SystemStatus::FusionRunning:
            return "fusion running";
        case SystemStatus::RunningWithoutFusion:
            return "running without fusion";
    }
    // Reached by values without an enumerator, which can occur because getSystemStatusNoexcept
    // casts the register byte unchecked.
    return "unknown";
}

std::string_view toString(SystemError error) noexcept {
    switch (error) {
        case SystemError::NoError:
            return "no error";
        case SystemError::PeripheralInitialization:
            return "peripheral initialisation error";
        case SystemError::SystemInitialization:
            return "system initialisation error";
        case SystemError::SelfTestFailed:
            return "self-test failed";
        case SystemError::RegisterValueOutOfRange:
            return "register map value out of range";
        case SystemError::RegisterAddressOutOfRange:
            return "register map address out of range";
        case SystemError::RegisterWrite:
            return "register map write error";
        case SystemError::LowPowerModeNotAvailable:
            return "low power mode not available for the selected operating mode";
        case SystemError::AccelPowerModeNotAvailable:
            return "accelerometer power mode not available";
        case SystemError::FusionConfiguration:
            return "fusion algorithm configuration error";
        case SystemError::SensorConfiguration:
            return "sensor configuration error";
    }
    // As for the status, an error byte without an enumerator ends here.
    return "unknown";
}

std::optional<ChipInfo> BNO055::getChipInfoNoexcept() noexcept {
    std::array<std::uint8_t, reg::ID_BLOCK_LEN> b{};
    try {
        if (!impl_->readLen(reg::CHIP_ID, b.data(), static_cast<std::uint8_t>(b.size()))) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Register addresses serve as indices into the buffer, which works because the block starts at
    // address 0. The revision joins two bytes: MSB 0x03 and LSB 0x11 give 0x0311.
    return ChipInfo{b[reg::CHIP_ID],
                    b[reg::ACC_ID],
                    b[reg::MAG_ID],
                    b[reg::GYR_ID],
                    static_cast<std::uint16_t>(b[reg::SW_REV_ID_MSB] << 8 | b[reg::SW_REV_ID_LSB]),
                    b[reg::BL_REV_ID]};
}

ChipInfo BNO055::getChipInfo() {
    return orThrow(getChipInfoNoexcept(), "Failed to read chip identity");
}

std::optional<SelfTestResult> BNO055::getSelfTestResultNoexcept() noexcept {
    return register8(*impl_, reg::ST_RESULT, selfTest);
}

SelfTestResult BNO055::getSelfTestResult() {
    return orThrow(getSelfTestResultNoexcept(), "Failed to get ST_RESULT");
}

std::optional<SystemStatus> BNO055::getSystemStatusNoexcept() noexcept {
    return register8(*impl_, reg::SYS_STATUS,
                     [](std::uint8_t v) { return static_cast<SystemStatus>(v); });
}

SystemStatus BNO055::getSystemStatus() {
    return orThrow(getSystemStatusNoexcept(), "Failed to get SYS_STATUS");
}

std::optional<SystemError> BNO055::getSystemErrorNoexcept() noexcept {
    return register8(*impl_, reg::SYS_ERR,
                     [](std::uint8_t v) { return static_cast<SystemError>(v); });
}

SystemError BNO055::getSystemError() {
    return orThrow(getSystemErrorNoexcept(), "Failed to get SYS_ERR");
}

UniqueId BNO055::getUniqueId() {
    UniqueId id{};
    // The guard is a temporary that lives until the condition has been evaluated, so it covers the
    // read and is gone before the throw or return.
    if (!Page1Guard(*impl_).read(reg::UNIQUE_ID, id.data(), static_cast<std::uint8_t>(id.size()))) {
        throw IMUError("Failed to read the unique id");
    }
    return id;
}

std::optional<UniqueId> BNO055::getUniqueIdNoexcept() noexcept {
    try {
        return getUniqueId();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SelfTestResult BNO055::runSelfTest() {
    Impl& d = *impl_;
    const BusHold hold(d);
    // Must come before switchMode, which overwrites the recorded mode with Config.
    const OpMode previous = d.recordedMode();
    d.switchMode(OpMode::Config);
    std::optional<SelfTestResult> result;
    // Outside Config the chip ignores the trigger and the old result would
    // be taken for the new one.
    std::uint8_t mode = 0xFF;
    // The steps run in order and the first failure skips the rest, leaving the result empty. The
    // mode is read back because switchMode does not report a failed write.
    if (d.read8(reg::OPR_MODE, mode) && mode == static_cast<std::uint8_t>(OpMode::Config) &&
        d.trigger(reg::SYS_TRIGGER_SELF_TEST) && awaitSelfTest(d)) {
        result = getSelfTestResultNoexcept();
    }
    // Switching back comes before orThrow, so a test that did not complete still returns to the
    // previous mode. A sensor that fails its test does not throw; its flag is false in the
    // returned result.
    d.switchMode(previous);
    return orThrow(result, "Self-test failed to complete");
}

std::optional<SelfTestResult> BNO055::runSelfTestNoexcept() noexcept {
    try {
        return runSelfTest();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace navletlib
