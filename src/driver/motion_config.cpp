// SPDX-License-Identifier: MIT
// The motion events' settings on register page 1 and their routing to the
// INT pin. Each setter converts the settings with the ranges in effect,
// records the register values for begin and reconnection, then writes the
// changed registers through a detour into Config; each getter reads the
// chip's page 1 from ACC_Config to GYR_AM_SET and converts with the ranges
// the chip holds.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "bus/page1.hpp"
#include "core/impl.hpp"
#include "driver/detour.hpp"
#include "driver/motion_scales.hpp"
#include "driver/or_throw.hpp"

namespace navletlib {

namespace {

/// The ranges the chip runs with in the recorded mode: the fusion's own in
/// a fusion mode, otherwise the recorded settings or the power-on values.
motion::Ranges rangesInEffect(const BNO055::Impl& d) REQUIRES(d.busMutex) {
    const bool fusion = isFusion(d.currentMode);
    const auto acc = fusion ? std::nullopt : d.page1.sensors.acc;
    const auto gyr = fusion ? std::nullopt : d.page1.sensors.gyr0;
    motion::Ranges r;
    if (acc) {
        r.acc = static_cast<AccelRange>(*acc & reg::ACC_RANGE.mask);
    }
    if (gyr) {
        r.gyr = static_cast<GyroRange>(*gyr & reg::GYR_RANGE.mask);
    }
    return r;
}

/// Check and convert `config`, record it, and write the changed registers.
template <typename Config>
void applyMotion(BNO055::Impl& d, const Config& config) {
    applySetting(
        d,
        [&d, &config]() {
            d.busMutex.assertHeld();  // applySetting holds it
            MotionSettings settings = d.page1.motion;
            motion::encode(config, rangesInEffect(d), settings);  // throws before anything changed
            d.page1.motion = settings;
            Page1Writes writes;
            settings.addWrites(writes);
            return writes;
        },
        [&d](const Page1Writes& writes) {
            if (!writes.empty()) {
                Page1Guard(d).write(writes);
            }
        });
}

template <typename Decode>
auto readMotion(BNO055::Impl& d, Decode decode) noexcept
    -> std::optional<decltype(decode(motion::Page1Block{}))> {
    motion::Page1Block block{};
    try {
        if (!Page1Guard(d).read(motion::BLOCK_FIRST, block.data(),
                                static_cast<std::uint8_t>(block.size()))) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return decode(block);
}

constexpr std::uint8_t bitOf(MotionEvent event) noexcept {
    return static_cast<std::uint8_t>((1u << static_cast<unsigned>(event)) & reg::MOTION_EVENTS_ALL);
}

}  // namespace

void BNO055::setAnyMotion(const AnyMotionConfig& config) {
    applyMotion(*impl_, config);
}
std::optional<AnyMotionConfig> BNO055::getAnyMotionNoexcept() noexcept {
    return readMotion(*impl_, motion::decodeAnyMotion);
}
AnyMotionConfig BNO055::getAnyMotion() {
    return orThrow(getAnyMotionNoexcept(), "Failed to read the any-motion settings");
}

void BNO055::setNoMotion(const NoMotionConfig& config) {
    applyMotion(*impl_, config);
}
std::optional<NoMotionConfig> BNO055::getNoMotionNoexcept() noexcept {
    return readMotion(*impl_, motion::decodeNoMotion);
}
NoMotionConfig BNO055::getNoMotion() {
    return orThrow(getNoMotionNoexcept(), "Failed to read the no-motion settings");
}

void BNO055::setHighG(const HighGConfig& config) {
    applyMotion(*impl_, config);
}
std::optional<HighGConfig> BNO055::getHighGNoexcept() noexcept {
    return readMotion(*impl_, motion::decodeHighG);
}
HighGConfig BNO055::getHighG() {
    return orThrow(getHighGNoexcept(), "Failed to read the high-g settings");
}

void BNO055::setGyroAnyMotion(const GyroAnyMotionConfig& config) {
    applyMotion(*impl_, config);
}
std::optional<GyroAnyMotionConfig> BNO055::getGyroAnyMotionNoexcept() noexcept {
    return readMotion(*impl_, motion::decodeGyroAnyMotion);
}
GyroAnyMotionConfig BNO055::getGyroAnyMotion() {
    return orThrow(getGyroAnyMotionNoexcept(), "Failed to read the gyroscope any-motion settings");
}

void BNO055::setGyroHighRate(const GyroHighRateConfig& config) {
    applyMotion(*impl_, config);
}
std::optional<GyroHighRateConfig> BNO055::getGyroHighRateNoexcept() noexcept {
    return readMotion(*impl_, motion::decodeGyroHighRate);
}
GyroHighRateConfig BNO055::getGyroHighRate() {
    return orThrow(getGyroHighRateNoexcept(), "Failed to read the high-rate settings");
}

void BNO055::enableMotionEvent(MotionEvent event, bool enabled) {
    const std::uint8_t bit = bitOf(event);
    if (bit == 0) {
        throw std::invalid_argument("motion event " + std::to_string(static_cast<int>(event)) +
                                    " is not one of the chip's (2, 3, 5, 6, 7)");
    }
    Impl& d = *impl_;
    applySetting(
        d,
        [&d, bit, enabled]() {
            d.busMutex.assertHeld();  // applySetting holds it
            std::uint8_t& events = d.page1.motionEvents;
            events = static_cast<std::uint8_t>(enabled ? events | bit : events & ~bit);
            return d.page1.routing();
        },
        [&d](std::uint8_t routing) { d.writeInterruptRouting(routing); });
}

bool BNO055::isMotionEventEnabled(MotionEvent event) {
    std::array<std::uint8_t, 2> routing{};  // INT_MSK, INT_EN
    if (!Page1Guard(*impl_).read(reg::INT_MSK, routing.data(), 2)) {
        throw IMUError("Failed to read INT_MSK and INT_EN");
    }
    const std::uint8_t bit = bitOf(event);
    return bit != 0 && (routing[0] & bit) != 0 && (routing[1] & bit) != 0;
}

}  // namespace navletlib
