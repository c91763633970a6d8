// SPDX-License-Identifier: MIT
// Decoding of the output window and the offset block, fed arbitrary bytes.
//
// Input: the 45 bytes of the output window (registers 0x08..0x34), then the
// 22 bytes of an offset block (missing bytes are zero).
//
// Window: the chip answers with exactly these bytes. Every value of
// getAllDataNoexcept, turned back into register units with the documented
// factors and rounded, must give the register's signed 16-bit value at the
// documented place, and so must every value of the raw triple and of each
// single-quantity getter. A reading the device's checks refuse is not
// delivered; in NDOF an all-zero quaternion (all-data, getQuaternion) or
// gravity vector (getGravity) is always refused.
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
    // quaternion or gravity vector, so such readings are refused. Arbitrary
    // bytes are rarely a possible reading at all (values out of range, fused
    // outputs that disagree): each may be refused, but whatever is delivered
    // decodes exactly.
    const bool zeroQuat = allZero(w + 24, 8);
    const bool zeroGravity = allZero(w + 38, 6);
    const auto all = dev.getAllDataNoexcept();
    check(!(all && zeroQuat), "all-data read refused when the quaternion is zero");
    const auto quat = dev.getQuaternionNoexcept();
    check(!(quat && zeroQuat), "quaternion read refused when zero");
    const auto gravity = dev.getGravityNoexcept();
    check(!(gravity && zeroGravity), "gravity read refused when zero");

    const auto raw = dev.getRawSensorDataNoexcept();
    if (raw) {
        expectVec(raw->accel, kAccel, w + 0, "accelerometer");
        expectVec(raw->mag, kMag, w + 6, "magnetometer");
        expectVec(raw->gyro, kAngle, w + 12, "gyroscope");
    }
    const auto accel = dev.getAccelerometerNoexcept();
    const auto mag = dev.getMagnetometerNoexcept();
    const auto gyro = dev.getGyroscopeNoexcept();
    if (accel)
        expectVec(*accel, kAccel, w + 0, "getAccelerometer");
    if (mag)
        expectVec(*mag, kMag, w + 6, "getMagnetometer");
    if (gyro)
        expectVec(*gyro, kAngle, w + 12, "getGyroscope");
    const auto euler = dev.getEulerAnglesNoexcept();
    if (euler) {
        // The chip sends heading, roll, pitch; the reading is (roll, pitch, heading).
        expectRaw(euler->x, kAngle, w + 20, "euler roll");
        expectRaw(euler->y, kAngle, w + 22, "euler pitch");
        expectRaw(euler->z, kAngle, w + 18, "euler heading");
    }
    const auto linear = dev.getLinearAccelerationNoexcept();
    if (linear)
        expectVec(*linear, kAccel, w + 32, "linear acceleration");
    if (const auto t = dev.getTemperatureNoexcept())
        check(*t == static_cast<std::int8_t>(w[44]), "temperature");
    if (gravity)
        expectVec(*gravity, kAccel, w + 38, "gravity");
    if (quat) {
        expectRaw(quat->w, kQuat, w + 24, "quaternion w");
        expectRaw(quat->x, kQuat, w + 26, "quaternion x");
        expectRaw(quat->y, kQuat, w + 28, "quaternion y");
        expectRaw(quat->z, kQuat, w + 30, "quaternion z");
    }
    if (!all)
        return;
    expectVec(all->accel, kAccel, w + 0, "all-data accelerometer");
    expectVec(all->mag, kMag, w + 6, "all-data magnetometer");
    expectVec(all->gyro, kAngle, w + 12, "all-data gyroscope");
    expectRaw(all->euler.x, kAngle, w + 20, "all-data euler roll");
    expectRaw(all->euler.y, kAngle, w + 22, "all-data euler pitch");
    expectRaw(all->euler.z, kAngle, w + 18, "all-data euler heading");
    expectRaw(all->quat.w, kQuat, w + 24, "all-data quaternion w");
    expectRaw(all->quat.x, kQuat, w + 26, "all-data quaternion x");
    expectRaw(all->quat.y, kQuat, w + 28, "all-data quaternion y");
    expectRaw(all->quat.z, kQuat, w + 30, "all-data quaternion z");
    expectVec(all->linear_accel, kAccel, w + 32, "all-data linear acceleration");
    expectVec(all->gravity, kAccel, w + 38, "all-data gravity");
    check(all->temp == static_cast<std::int8_t>(w[44]), "all-data temperature");
    check(!raw || (sameBits(raw->accel, all->accel) && sameBits(raw->mag, all->mag) &&
                   sameBits(raw->gyro, all->gyro)),
          "raw triple agrees with all-data");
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
