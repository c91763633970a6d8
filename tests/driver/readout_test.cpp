// SPDX-License-Identifier: MIT
// Sensor readout: conversion of chosen register bytes, bit-exact, and the
// three error styles of every getter family on a bus that fails for good.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "driver_fixture.hpp"

using namespace drivertest;
using navletlib::BNO055;
using navletlib::OpMode;
using navletlib::Quaternion;
using navletlib::Vector3;

namespace {

// Exact text of a value (nine significant digits tell every float apart).
std::string text(float f) {
    // The longest result, such as -1.17549435e-38, takes 15 characters, so 32 bytes hold it with
    // its terminator. The sign of zero is kept too: -0.0f prints as "-0" and does not match "0".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
}
std::string text(const Vector3& v) {
    return "(" + text(v.x) + ", " + text(v.y) + ", " + text(v.z) + ")";
}
std::string text(const Quaternion& q) {
    return "(" + text(q.w) + ", " + text(q.x) + ", " + text(q.y) + ", " + text(q.z) + ")";
}
// std::to_string gets the byte promoted to int, so 0xF6 held in an int8_t becomes "-10" and not a
// character.
std::string text(std::int8_t t) {
    return std::to_string(t);
}
std::string text(const BNO055::RawSensorData& r) {
    return "accel " + text(r.accel) + " mag " + text(r.mag) + " gyro " + text(r.gyro);
}
std::string text(const BNO055::AllData& a) {
    return "accel " + text(a.accel) + " mag " + text(a.mag) + " gyro " + text(a.gyro) + " euler " +
           text(a.euler) + " linear " + text(a.linear_accel) + " gravity " + text(a.gravity) +
           " quat " + text(a.quat) + " temp " + text(a.temp);
}

constexpr float kDegree = 0.017453292f;  // 16 LSB of an angle or a rate, in radians

// One getter call with the bytes planted for it and the text it must yield. Both sides pass
// through text(), apart from the temperature's literal "-10", so getters of different return types
// share one table.
struct Conversion {
    const char* name;
    // The register that bytes[0] stands for; the remaining bytes follow at rising addresses.
    std::uint8_t reg;
    Bytes bytes;
    std::function<std::string(BNO055&)> read;
    std::string want;
};

// The window starts at 0x08, so an index here is the register minus 0x08: the quaternion at 0x20
// begins at 24, and the temperature at 0x34 is 44, the last of the 45 bytes. Words are stored low
// byte first. A block that moves here must also move in the expected values of "all outputs".
Bytes allWindow() {
    Bytes w(45, 0);
    w[4] = 0xD5, w[5] = 0x03;    // accel z 981
    w[6] = 0x10;                 // mag x 16
    w[14] = 0xF0, w[15] = 0xFF;  // gyro y -16
    // 0x05A0 is 1440, and at 16 steps per degree that is 90 degrees, expected as 1.5707964 radians
    // in euler.z.
    w[18] = 0xA0, w[19] = 0x05;  // heading 1440
    w[20] = 0x10;                // roll 16
    // The 1 noted here is the scaled value, unlike the raw counts noted for the acceleration and
    // angle words: 0x4000 is 16384, and 16384 / 2^14 = 1.
    w[24] = 0x00, w[25] = 0x40;  // quaternion w 1
    // With w = 1 and z = -1 the quaternion has length sqrt(2). The expected text keeps both
    // components as they are, so the getter must not normalise. It also sets the value apart from
    // the fallback (1, 0, 0, 0).
    w[30] = 0x00, w[31] = 0xC0;  // quaternion z -1
    w[32] = 0x01;                // linear x 1
    w[42] = 0xFF, w[43] = 0xFF;  // gravity z -1
    w[44] = 0x1E;                // 30 °C
    return w;
}

// The expected values follow from the scales: 100 steps per m/s², 16 per magnetometer unit, 16 per
// degree (then turned into radians), 2^14 for a quaternion component and 1 per degree Celsius. For
// example, bytes 0x68 0xC5 form 0xC568, which is -15000 as a signed word and gives -150 m/s².
std::vector<Conversion> conversions() {
    // 9.809999f stands where 9.81 might be expected because 981 * 0.01f rounds to the float just
    // below the one nearest 9.81. The Euler words arrive as heading, roll, pitch but are returned
    // as z, x, y, which the two Euler cases pin down separately.
    return {
        {"accelerometer",
         0x08,
         {0x00, 0x00, 0x00, 0x00, 0xD5, 0x03},
         [](BNO055& d) { return text(d.getAccelerometer()); },
         text(Vector3{0.0f, 0.0f, 9.809999f})},
        {"magnetometer",
         0x0E,
         {0x10, 0x00, 0xF0, 0xFF, 0x00, 0x01},
         [](BNO055& d) { return text(d.getMagnetometer()); },
         text(Vector3{1.0f, -1.0f, 16.0f})},
        {"gyroscope",
         0x14,
         {0x00, 0x00, 0xF0, 0xFF, 0x00, 0x00},
         [](BNO055& d) { return text(d.getGyroscope()); },
         text(Vector3{0.0f, -0.017453292f, 0.0f})},
        {"euler heading lands in z",
         0x1A,
         {0xA0, 0x05, 0x00, 0x00, 0x00, 0x00},
         [](BNO055& d) { return text(d.getEulerAngles()); },
         text(Vector3{0.0f, 0.0f, 1.5707964f})},
        {"euler roll in x, pitch in y",
         0x1A,
         {0x00, 0x00, 0x10, 0x00, 0xF0, 0xFF},
         [](BNO055& d) { return text(d.getEulerAngles()); },
         text(Vector3{kDegree, -kDegree, 0.0f})},
        {"linear acceleration",
         0x28,
         // -15000: -150 m/s², within what the accelerometer's widest range
         // holds (a value beyond it is refused, see reading_integrity_test)
         {0x01, 0x00, 0xFF, 0xFF, 0x68, 0xC5},
         [](BNO055& d) { return text(d.getLinearAcceleration()); },
         text(Vector3{0.01f, -0.01f, -150.0f})},
        {"gravity",
         0x2E,
         {0x00, 0x00, 0x00, 0x00, 0xD5, 0x03},
         [](BNO055& d) { return text(d.getGravity()); },
         text(Vector3{0.0f, 0.0f, 9.809999f})},
        {"quaternion",
         0x20,
         {0x00, 0x40, 0, 0, 0, 0, 0, 0},
         [](BNO055& d) { return text(d.getQuaternion()); },
         text(Quaternion{1.0f, 0.0f, 0.0f, 0.0f})},
        {"quaternion components in order",
         0x20,
         {0, 0, 0x00, 0x20, 0x00, 0xE0, 0x00, 0x10},
         [](BNO055& d) { return text(d.getQuaternion()); },
         text(Quaternion{0.0f, 0.5f, -0.5f, 0.25f})},
        {"temperature", 0x34, {0xF6}, [](BNO055& d) { return text(d.getTemperature()); }, "-10"},
        {"raw triple",
         0x08,
         {0, 0, 0, 0, 0xD5, 0x03, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0, 0},
         [](BNO055& d) { return text(d.getRawSensorData()); },
         text(BNO055::RawSensorData{
             {0.0f, 0.0f, 9.809999f}, {1.0f, 0.0f, 0.0f}, {0.0f, -kDegree, 0.0f}})},
        {"all outputs", 0x08, allWindow(),
         [](BNO055& d) { return text(d.getAllDataNoexcept().value()); },
         text(BNO055::AllData{{0.0f, 0.0f, 9.809999f},
                              {1.0f, 0.0f, 0.0f},
                              {0.0f, -kDegree, 0.0f},
                              {kDegree, 0.0f, 1.5707964f},
                              {0.01f, 0.0f, 0.0f},
                              {0.0f, 0.0f, -0.01f},
                              {1.0f, 0.0f, 0.0f, -1.0f},
                              30})},
    };
}

/// A test name from a case name: its words capitalised and joined.
std::string identifier(const std::string& name) {
    // GoogleTest accepts letters, digits and underscores in a parameterised test name and needs
    // the names to be unique. "euler roll in x, pitch in y" becomes "EulerRollInXPitchInY"; two
    // case names that differ just in punctuation or spacing would collide.
    std::string out;
    bool upper = true;
    for (const char ch : name) {
        // The cast matters because isalnum is undefined for a negative char other than EOF, which
        // a non-ASCII byte can be where char is signed.
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
            // A run of separators, such as a comma and a space, sets the flag again and so still
            // marks a single word boundary.
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        upper = false;
    }
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Conversion. Without it, a failure message would show the parameter as raw bytes.
void PrintTo(const Conversion& c, std::ostream* os) {
    *os << c.name;
}

class Converts : public testing::TestWithParam<Conversion> {};

TEST_P(Converts, RegisterBytesBitExactly) {
    const Conversion& c = GetParam();
    SimDevice sim;  // no begin needed: the outputs are forced whatever the mode
    sim.chip->setOutputOverride(c.reg, c.bytes);
    EXPECT_EQ(c.read(sim.device), c.want);
    // The text alone would not reveal a failed read on the way to a right value, so the counter is
    // checked as well.
    EXPECT_EQ(sim.device.getDiagnostics().read_failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Readout, Converts, testing::ValuesIn(conversions()),
                         [](const testing::TestParamInfo<Conversion>& info) {
                             return identifier(info.param.name);
                         });

/// One getter family in its error styles; a missing style is empty.
struct Family {
    // The plain getter reports failure by throwing, noexc by an empty optional and orDefault by
    // returning a fallback value. Each wrapper turns its result into text, which lets families of
    // different types share this struct.
    std::string name;
    std::function<std::string(BNO055&)> plain;
    std::function<std::optional<std::string>(BNO055&)> noexc;
    std::function<std::string(BNO055&)> orDefault;
    // Compared just where orDefault is set; for the raw and all families it is filled but not
    // used.
    std::string defaultText;
    std::string message;
};

// The noexcept in the two pointer types is part of the type since C++17, so a getter that loses
// its noexcept no longer compiles here. Likewise, T ties the styles together: they must agree on
// the type they return.
template <typename T>
Family family(std::string name, T (BNO055::*plain)(), std::optional<T> (BNO055::*noexc)() noexcept,
              T (BNO055::*orDefault)() noexcept, T def, std::string message) {
    Family f;
    f.name = std::move(name);
    // A null member pointer leaves the std::function empty. The tests check for that before
    // calling, since calling an empty one throws std::bad_function_call.
    if (plain) {
        f.plain = [plain](BNO055& d) { return text((d.*plain)()); };
    }
    // No null check is made here: each entry of families() supplies this style, and a new entry
    // has to do the same.
    f.noexc = [noexc](BNO055& d) -> std::optional<std::string> {
        auto v = (d.*noexc)();
        return v ? std::optional<std::string>(text(*v)) : std::nullopt;
    };
    if (orDefault) {
        f.orDefault = [orDefault](BNO055& d) { return text((d.*orDefault)()); };
    }
    f.defaultText = text(def);
    f.message = std::move(message);
    return f;
}

// The raw and all entries name T explicitly because it cannot be deduced from a nullptr argument.
// The quaternion falls back to the identity rotation (1, 0, 0, 0) where the vectors fall back to
// zero.
std::vector<Family> families() {
    using B = BNO055;
    const Vector3 zero{0.0f, 0.0f, 0.0f};
    return {
        family("accelerometer", &B::getAccelerometer, &B::getAccelerometerNoexcept,
               &B::getAccelerometerOrDefault, zero, "Failed to read accelerometer data"),
        family("magnetometer", &B::getMagnetometer, &B::getMagnetometerNoexcept,
               &B::getMagnetometerOrDefault, zero, "Failed to read magnetometer data"),
        family("gyroscope", &B::getGyroscope, &B::getGyroscopeNoexcept, &B::getGyroscopeOrDefault,
               zero, "Failed to read gyroscope data"),
        family("euler", &B::getEulerAngles, &B::getEulerAnglesNoexcept, &B::getEulerAnglesOrDefault,
               zero, "Failed to read euler angles"),
        family("linear", &B::getLinearAcceleration, &B::getLinearAccelerationNoexcept,
               &B::getLinearAccelerationOrDefault, zero, "Failed to read linear acceleration data"),
        family("gravity", &B::getGravity, &B::getGravityNoexcept, &B::getGravityOrDefault, zero,
               "Failed to read gravity data"),
        family("quaternion", &B::getQuaternion, &B::getQuaternionNoexcept,
               &B::getQuaternionOrDefault, Quaternion{1.0f, 0.0f, 0.0f, 0.0f},
               "Failed to read quaternion data"),
        family("temperature", &B::getTemperature, &B::getTemperatureNoexcept,
               &B::getTemperatureOrDefault, std::int8_t{0}, "Failed to get temperature"),
        family<B::RawSensorData>("raw", &B::getRawSensorData, &B::getRawSensorDataNoexcept, nullptr,
                                 {}, "Failed to burst-read raw sensor data"),
        family<B::AllData>("all", nullptr, &B::getAllDataNoexcept, nullptr, {}, ""),
    };
}

void PrintTo(const Family& f, std::ostream* os) {
    *os << f.name;
}

class EveryStyle : public testing::TestWithParam<Family> {};

TEST_P(EveryStyle, AgreesOnAWorkingBus) {
    const Family& f = GetParam();
    SimDevice sim;
    // One window serves all families, since their registers lie within 0x08 to 0x34. Each block in
    // it differs from that family's fallback, so an orDefault getter that silently fell back would
    // not match.
    sim.chip->setOutputOverride(0x08, allWindow());
    // noexc is the reference because it is the style that no family lacks. Whether the value
    // itself is right is the business of the Converts cases.
    const auto value = f.noexc(sim.device);
    ASSERT_TRUE(value.has_value());
    if (f.plain) {
        EXPECT_EQ(f.plain(sim.device), *value);
    }
    if (f.orDefault) {
        EXPECT_EQ(f.orDefault(sim.device), *value);
    }
}

TEST_P(EveryStyle, ReportsABusThatFailsForGood) {
    const Family& f = GetParam();
    SimDevice sim;
    sim.probe->present = false;  // the bus neither opens nor answers
    if (f.plain) {
        // An exception of another type is not caught here and fails the test through GoogleTest.
        // ADD_FAILURE is not fatal, so the other two styles are still checked when nothing is
        // thrown.
        try {
            (void)f.plain(sim.device);
            ADD_FAILURE() << "no exception";
        } catch (const navletlib::IMUError& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
        }
    }
    EXPECT_EQ(f.noexc(sim.device), std::nullopt);
    if (f.orDefault) {
        EXPECT_EQ(f.orDefault(sim.device), f.defaultText);
    }
}

INSTANTIATE_TEST_SUITE_P(Readout, EveryStyle, testing::ValuesIn(families()),
                         [](const testing::TestParamInfo<Family>& info) {
                             return identifier(info.param.name);
                         });

TEST(Readout, AFailedBurstOnlyDropsTheFrameWhileAFailedTemperatureReconnects) {
    SimDevice sim;
    // The fault is limited to reads at the gravity data, so the rest of the chip keeps answering.
    // That no reconnection follows is therefore the driver's choice for a burst and not the result
    // of a dead bus.
    sim.chip->failFor(10s, refusal(navletsim::Match::Reads, 1, chipreg::GRV_DATA));
    EXPECT_EQ(text(sim.device.getGravityOrDefault()), text(Vector3{}));
    EXPECT_EQ(sim.log.texts(), std::vector<std::string>{"I2C/UART readLen drop (frame skipped)"});
    auto d = sim.device.getDiagnostics();
    EXPECT_EQ(d.read_failures, 6u);
    EXPECT_EQ(d.reconnect_attempts, 0u);
    EXPECT_EQ(sim.chip->resets(), 0);

    // Log and faults are cleared so that the second half sees its own events. The diagnostics run
    // on, but reconnect_attempts and the reset count were both 0 above, so the 1 expected of each
    // below belongs to the temperature read.
    sim.log.clear();
    sim.chip->clearFaults();
    sim.chip->failFor(10s, refusal(navletsim::Match::Reads, 1, chipreg::TEMP));
    EXPECT_EQ(sim.device.getTemperatureOrDefault(), 0);
    // The reconnection succeeds because the fault covers just the temperature register. The same
    // fault still holds afterwards, so the read fails permanently even though the chip was
    // restored.
    const std::vector<std::string> want = {
        "I2C/UART read failed, retrying...",
        "I2C/UART read failed, retrying...",
        "I2C/UART read failed, retrying...",
        "Attempting to reconnect I2C and reinitialize BNO055...",
        "BNO055 reconnected successfully and state restored",
        "I2C/UART read failed permanently",
    };
    EXPECT_EQ(sim.log.texts(), want);
    d = sim.device.getDiagnostics();
    EXPECT_EQ(d.reconnect_attempts, 1u);
    EXPECT_EQ(sim.chip->resets(), 1);
}

// The chip's Euler angles and toEulerDegrees of the chip's quaternion are two
// conventions for one orientation. The chip turns by the heading about z,
// clockwise seen from above, then by the roll about the new y axis, then by
// the pitch about the new x axis; toEulerDegrees turns by the yaw about z,
// counter-clockwise, then by its pitch about y, then by its roll about x. So
// toEulerDegrees gives x = the chip's pitch, y = the chip's roll and
// z = 360 - the chip's heading (0 for a heading of 0), in degrees.
struct EulerCase {
    const char* name;
    double heading, roll, pitch;  // how the virtual chip is turned, degrees
    Vector3 chip;                 // getEulerAngles in degrees: roll, pitch, heading
    Vector3 library;              // toEulerDegrees(getQuaternion()): roll, pitch, yaw
};

class EulerConventions : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerConventions, ChipEulerAnglesAndEulerDegreesOfTheQuaternionAreTwoConventions) {
    const EulerCase& c = GetParam();
    // An angle rounded to the nearest 1/16 degree is off by at most 0.03125, which leaves some
    // room for float arithmetic.
    constexpr float kTolerance = 0.05f;  // the chip's 1/16 degree and 2^-14 steps
    const auto degrees = [](float radians) { return radians * 180.0f / 3.14159265f; };
    // Headings near north may come out on either side of the wrap. For 359.98 and 0, d is 359.98
    // and the result 0.02. fmod keeps the sign of a - b, hence the fabs.
    const auto angleBetween = [](float a, float b) {
        const float d = std::fabs(std::fmod(a - b, 360.0f));
        return std::min(d, 360.0f - d);
    };
    SimDevice sim;
    // This test never calls begin(), so it writes the unit selection to the chip itself before any
    // angle is read.
    const std::uint8_t units = 0x00;  // the units and pitch sense begin() selects
    ASSERT_TRUE(sim.chip->write(navletsim::Bus::Transport, chipreg::UNIT_SEL, &units, 1).ok());
    sim.device.setMode(OpMode::NDOF);
    // The motion stands still, so the Euler angles and the quaternion, fetched by two separate
    // reads, describe the same orientation.
    sim.chip->setMotion(
        navletsim::MotionParams::still(navletsim::fromEuler(c.heading, c.roll, c.pitch)));
    const Vector3 chip = sim.device.getEulerAngles();
    const Vector3 library = navletlib::toEulerDegrees(sim.device.getQuaternion());

    // Roll and pitch are compared without wrapping, so a case at or near 180 degrees could fail on
    // a mere change of sign; the cases below stay at least 10 degrees away from it.
    EXPECT_NEAR(degrees(chip.x), c.chip.x, kTolerance);
    EXPECT_NEAR(degrees(chip.y), c.chip.y, kTolerance);
    EXPECT_LT(angleBetween(degrees(chip.z), c.chip.z), kTolerance) << degrees(chip.z);
    EXPECT_NEAR(library.x, c.library.x, kTolerance);
    EXPECT_NEAR(library.y, c.library.y, kTolerance);
    EXPECT_LT(angleBetween(library.z, c.library.z), kTolerance) << library.z;
    // angleBetween would accept 360 or -0.02 for a yaw of 0, so the two range checks are what hold
    // the result to [0, 360).
    EXPECT_GE(library.z, 0.0f);
    EXPECT_LT(library.z, 360.0f);
}

// In the first case, heading 30, roll 10 and pitch 20 give a library result of x = 20, y = 10 and
// z = 360 - 30 = 330. Heading 359 gives z = 1, which exercises the wrap from the other side.
INSTANTIATE_TEST_SUITE_P(
    Turns, EulerConventions,
    ::testing::Values(EulerCase{"H30R10P20", 30, 10, 20, {10, 20, 30}, {20, 10, 330}},
                      EulerCase{"Level", 0, 0, 0, {0, 0, 0}, {0, 0, 0}},
                      EulerCase{"R5PMinus60", 0, 5, -60, {5, -60, 0}, {-60, 5, 0}},
                      EulerCase{
                          "H200RMinus35P150", 200, -35, 150, {-35, 150, 200}, {150, -35, 160}},
                      EulerCase{"H359R60PMinus170", 359, 60, -170, {60, -170, 359}, {-170, 60, 1}}),
    support::CaseName{});

}  // namespace
