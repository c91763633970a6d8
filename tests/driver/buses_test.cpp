// SPDX-License-Identifier: MIT
// The driver end to end over the two descriptor buses: an emulated I2C
// character device and a pseudo-terminal speaking the UART protocol, each
// backed by a virtual chip. (The in-process Transport is what the other
// driver tests use.)
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "driver_fixture.hpp"

using namespace drivertest;
using navletlib::BNO055;
using navletlib::OpMode;

namespace {

class Buses : public testing::TestWithParam<support::Bus> {};

TEST_P(Buses, BeginReadoutAndTheOffsetBlockWorkEndToEnd) {
    support::Rig rig(GetParam());
    auto& chip = rig.chip;
    auto& device = rig.device;
    auto& log = rig.log;
    const auto bus = GetParam() == support::Bus::I2C ? navletsim::Bus::I2C : navletsim::Bus::UART;

    ASSERT_TRUE(device.begin(OpMode::NDOF));
    EXPECT_EQ(device.getMode(), OpMode::NDOF);
    EXPECT_EQ(chip->mode(), navletsim::Mode::NDOF);
    EXPECT_EQ(chip->resets(), 1);

    // Once the fusion produces output, one burst brings plausible values:
    // gravity of about 1 g and a unit quaternion.
    std::this_thread::sleep_for(30ms);
    const auto all = device.getAllDataNoexcept();
    ASSERT_TRUE(all.has_value());
    EXPECT_NEAR(std::hypot(all->gravity.x, all->gravity.y, all->gravity.z), 9.8f, 0.2f);
    EXPECT_NEAR(all->quat.w * all->quat.w + all->quat.x * all->quat.x + all->quat.y * all->quat.y +
                    all->quat.z * all->quat.z,
                1.0f, 0.01f);

    // The offset block travels as one transaction on this bus too.
    BNO055::OffsetBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i + 1);
    }
    chip->clearLog();
    device.setSensorOffsets(block);
    BNO055::OffsetBlock back{};
    ASSERT_TRUE(device.getSensorOffsets(back));
    EXPECT_EQ(back, block);
    int blockTransfers = 0;
    for (const auto& e : chip->log()) {
        EXPECT_EQ(e.bus, bus);
        if (e.reg == chipreg::OFFSETS) {
            EXPECT_EQ(e.length, 22u);
            ++blockTransfers;
        }
    }
    EXPECT_EQ(blockTransfers, 2);
    EXPECT_TRUE(chip->violations().empty());

    const auto d = device.getDiagnostics();
    EXPECT_EQ(d.read_failures + d.write_failures + d.reconnect_attempts, 0u)
        << testing::PrintToString(log.texts());
    if (rig.uart) {
        // Every request went out whole: the chip never gave up on one for a
        // gap between its bytes (its character time-out), nor found bytes
        // it could not use.
        EXPECT_EQ(rig.uart->charTimeouts(), 0u);
        EXPECT_EQ(rig.uart->strayBytes(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptor, Buses, testing::Values(support::Bus::I2C, support::Bus::UART),
                         support::busParamName);

}  // namespace
