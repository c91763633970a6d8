// SPDX-License-Identifier: MIT
// Decoding of the output window and the offset block, fed arbitrary bytes.
//
// Input: the 45 bytes of the output window (registers 0x08..0x34), then the
// 22 bytes of an offset block (missing bytes are zero).
//
// Window: the chip answers with exactly these bytes. Every value of
// getAllDataNoexcept, turned back into register units with the documented
// factors and rounded, must give the register's signed 16-bit value at the
// documented place; the raw triple and each single-quantity getter must
// agree bit for bit with the all-data reading. The device runs NDOF, where an
// all-zero quaternion (all-data, getQuaternion) or gravity vector (getGravity)
// is refused: those reads must fail exactly then.
//
// Offsets: a block written with setSensorOffsets lands in the chip unchanged;
// read back as an Offsets record each field is the little-endian value of
// its two bytes; written again from that record, the chip holds the same
// bytes; read back as a block it is the same block.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "fast_device.hpp"

using fuzzsupport::check;
namespace chipreg = navletsim::chipreg;

namespace {

std::int16_t s16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

// Register units per physical unit, as documented for each quantity.
constexpr double kAccel = 100.0;                      // LSB per m/s²
constexpr double kMag = 16.0;                         // LSB per µT
constexpr double kAngle = 2880.0 / std::numbers::pi;  // LSB per rad (16 per degree)
constexpr double kQuat = 16384.0;                     // LSB per unit

void expectRaw(float value, double lsbPerUnit, const std::uint8_t* p, const char* what) {
    check(std::isfinite(value), what);
    check(std::lround(static_cast<double>(value) * lsbPerUnit) == s16(p), what);
}

void expectVec(const navletlib::Vector3& v, double lsbPerUnit, const std::uint8_t* p,
               const char* what) {
    expectRaw(v.x, lsbPerUnit, p, what);
    expectRaw(v.y, lsbPerUnit, p + 2, what);
    expectRaw(v.z, lsbPerUnit, p + 4, what);
}

template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool allZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

void checkWindow(fuzzsupport::FastDevice& fast, const std::uint8_t* w) {
    fast.chip->setOutputOverride(chipreg::ACC_DATA,
                                 std::vector<std::uint8_t>(w, w + chipreg::WINDOW_LEN));
    auto& dev = fast.device;
    // The device runs NDOF: a measuring chip never gives an all-zero
    // quaternion or gravity vector, so such readings are refused.
    const bool zeroQuat = allZero(w + 24, 8);
    const bool zeroGravity = allZero(w + 38, 6);
    const auto all = dev.getAllDataNoexcept();
    check(all.has_value() == !zeroQuat,
          "all-data read (refused exactly when the quaternion is zero)");
    check(dev.getQuaternionNoexcept().has_value() == !zeroQuat, "quaternion read (likewise)");
    check(dev.getGravityNoexcept().has_value() == !zeroGravity, "gravity read (refused when zero)");

    const auto raw = dev.getRawSensorDataNoexcept();
    check(raw.has_value(), "raw triple read");
    expectVec(raw->accel, kAccel, w + 0, "accelerometer");
    expectVec(raw->mag, kMag, w + 6, "magnetometer");
    expectVec(raw->gyro, kAngle, w + 12, "gyroscope");
    check(sameBits(dev.getAccelerometer(), raw->accel), "getAccelerometer agrees");
    check(sameBits(dev.getMagnetometer(), raw->mag), "getMagnetometer agrees");
    check(sameBits(dev.getGyroscope(), raw->gyro), "getGyroscope agrees");
    const auto euler = dev.getEulerAngles();
    // The chip sends heading, roll, pitch; the reading is (roll, pitch, heading).
    expectRaw(euler.x, kAngle, w + 20, "euler roll");
    expectRaw(euler.y, kAngle, w + 22, "euler pitch");
    expectRaw(euler.z, kAngle, w + 18, "euler heading");
    const auto linear = dev.getLinearAcceleration();
    expectVec(linear, kAccel, w + 32, "linear acceleration");
    check(dev.getTemperature() == static_cast<std::int8_t>(w[44]), "temperature");
    if (!zeroGravity) {
        expectVec(dev.getGravity(), kAccel, w + 38, "gravity");
    }
    if (zeroQuat) {
        return;
    }
    const auto q = dev.getQuaternion();
    expectRaw(q.w, kQuat, w + 24, "quaternion w");
    expectRaw(q.x, kQuat, w + 26, "quaternion x");
    expectRaw(q.y, kQuat, w + 28, "quaternion y");
    expectRaw(q.z, kQuat, w + 30, "quaternion z");
    check(sameBits(raw->accel, all->accel) && sameBits(raw->mag, all->mag) &&
              sameBits(raw->gyro, all->gyro),
          "raw triple agrees with all-data");
    check(sameBits(euler, all->euler), "getEulerAngles agrees");
    check(sameBits(q, all->quat), "getQuaternion agrees");
    check(sameBits(linear, all->linear_accel), "getLinearAcceleration agrees");
    check(zeroGravity || sameBits(dev.getGravity(), all->gravity), "getGravity agrees");
    check(all->temp == static_cast<std::int8_t>(w[44]), "all-data temperature");
}

navletlib::BNO055::OffsetBlock chipBlock(const navletsim::VirtualChip& chip) {
    navletlib::BNO055::OffsetBlock b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = chip.peek(0, static_cast<std::uint8_t>(chipreg::OFFSETS + i));
    return b;
}

void checkOffsets(fuzzsupport::FastDevice& fast, const navletlib::BNO055::OffsetBlock& block) {
    auto& dev = fast.device;
    dev.setSensorOffsets(block);
    check(chipBlock(*fast.chip) == block, "block written unchanged");

    navletlib::Offsets o;
    check(dev.getSensorOffsets(o), "offsets read as a record");
    const std::int16_t fields[] = {o.accel_offset_x, o.accel_offset_y, o.accel_offset_z,
                                   o.mag_offset_x,   o.mag_offset_y,   o.mag_offset_z,
                                   o.gyro_offset_x,  o.gyro_offset_y,  o.gyro_offset_z,
                                   o.accel_radius,   o.mag_radius};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        check(fields[i] == s16(block.data() + 2 * i), "record field is the little-endian pair");

    dev.setSensorOffsets(navletlib::BNO055::OffsetBlock{});  // something else in between
    dev.setSensorOffsets(o);
    check(chipBlock(*fast.chip) == block, "record written back gives the same bytes");
    navletlib::BNO055::OffsetBlock again{};
    check(dev.getSensorOffsets(again) && again == block, "block read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& fast = fuzzsupport::FastDevice::instance();
    std::uint8_t bytes[chipreg::WINDOW_LEN + chipreg::OFFSETS_LEN] = {};
    std::memcpy(bytes, data, std::min(size, sizeof bytes));

    checkWindow(fast, bytes);
    navletlib::BNO055::OffsetBlock block{};
    std::memcpy(block.data(), bytes + chipreg::WINDOW_LEN, block.size());
    checkOffsets(fast, block);
    check(fast.chip->violations().empty(), "no write outside CONFIG");
    fast.chip->clearLog();
    fast.chip->clearProduced();
    return 0;
}
