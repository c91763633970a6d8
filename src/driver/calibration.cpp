// SPDX-License-Identifier: MIT
// Calibration status and the offset block. Every block that passes through
// here is kept in the state record so that reconnection can write it into a
// freshly reset chip.
#include "driver/calibration.hpp"

#include <iterator>

#include "bus/hold.hpp"
#include "bus/pause.hpp"

namespace navletlib {

namespace {

// The Offsets fields in block order; field i is block bytes 2i (low), 2i+1.
constexpr std::int16_t Offsets::*kFields[] = {
    &Offsets::accel_offset_x, &Offsets::accel_offset_y, &Offsets::accel_offset_z,
    &Offsets::mag_offset_x,   &Offsets::mag_offset_y,   &Offsets::mag_offset_z,
    &Offsets::gyro_offset_x,  &Offsets::gyro_offset_y,  &Offsets::gyro_offset_z,
    &Offsets::accel_radius,   &Offsets::mag_radius,
};
static_assert(std::size(kFields) * 2 == reg::OFFSET_BLOCK_LEN);

Offsets toOffsets(const BNO055::OffsetBlock& block) noexcept {
    Offsets out;
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        const auto word = static_cast<std::uint16_t>(block[2 * i] | (block[2 * i + 1] << 8));
        out.*kFields[i] = static_cast<std::int16_t>(word);
    }
    return out;
}

BNO055::OffsetBlock toBlock(const Offsets& offsets) noexcept {
    BNO055::OffsetBlock block{};
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        const auto word = static_cast<std::uint16_t>(offsets.*kFields[i]);
        block[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
        block[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return block;
}

/// Switch to Config and give the chip the extra settling time the offset
/// registers need; returns the mode to restore afterwards.
OpMode enterOffsetDetour(BNO055::Impl& impl) {
    const OpMode previous = impl.recordedMode();
    impl.switchMode(OpMode::Config);
    pause(reg::WAIT_OFFSETS_CONFIG);
    return previous;
}

std::uint8_t level(std::uint8_t status, unsigned shift) noexcept {
    return static_cast<std::uint8_t>((status >> shift) & reg::CALIB_LEVEL_MASK);
}

}  // namespace

namespace calibration {

std::optional<CalibrationStatus> status(BNO055::Impl& impl) {
    std::uint8_t status = 0;
    if (!impl.read8(reg::CALIB_STAT, status)) {
        return std::nullopt;
    }
    return CalibrationStatus{
        level(status, reg::CALIB_SYS_SHIFT), level(status, reg::CALIB_GYR_SHIFT),
        level(status, reg::CALIB_ACC_SHIFT), level(status, reg::CALIB_MAG_SHIFT)};
}

bool readOffsets(BNO055::Impl& d, BNO055::OffsetBlock& block) {
    const BusHold hold(d);  // no reader takes the outputs of a chip in Config
    const OpMode previous = enterOffsetDetour(d);
    // One transaction for the whole block, never byte by byte.
    const bool ok =
        d.readLen(reg::ACC_OFFSET_X_LSB, block.data(), static_cast<std::uint8_t>(block.size()));
    d.switchMode(previous);
    if (ok) {
        const MutexLock lock(d.busMutex);
        d.cachedOffsets = block;
        d.offsetsValid = true;
    }
    return ok;
}

void writeOffsets(BNO055::Impl& d, const BNO055::OffsetBlock& block) {
    const BusHold hold(d);  // no reader takes the outputs of a chip in Config
    // Remembered first: if the write below is lost, the next reconnection
    // writes this block.
    {
        const MutexLock lock(d.busMutex);
        d.cachedOffsets = block;
        d.offsetsValid = true;
    }
    const OpMode previous = enterOffsetDetour(d);
    d.writeLen(reg::ACC_OFFSET_X_LSB, block.data(), static_cast<std::uint8_t>(block.size()));
    d.switchMode(previous);
}

}  // namespace calibration

CalibrationStatus BNO055::getCalibrationStatus() {
    if (auto status = calibration::status(*impl_)) {
        return *status;
    }
    throw IMUError("Failed to get calibration status");
}

bool BNO055::getSensorOffsets(OffsetBlock& block) {
    return calibration::readOffsets(*impl_, block);
}

bool BNO055::getSensorOffsets(Offsets& offsets) {
    OffsetBlock block{};
    if (!getSensorOffsets(block)) {
        return false;
    }
    offsets = toOffsets(block);
    return true;
}

void BNO055::setSensorOffsets(const OffsetBlock& block) {
    calibration::writeOffsets(*impl_, block);
}

void BNO055::setSensorOffsets(const Offsets& offsets) {
    setSensorOffsets(toBlock(offsets));
}

}  // namespace navletlib
