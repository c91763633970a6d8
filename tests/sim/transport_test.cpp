// SPDX-License-Identifier: MIT
// SimTransport: the in-process way in.
#include <gtest/gtest.h>

#include <memory>

#include "navletsim/sim_transport.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;

// The probe is shared, so a test can take it while the transport lives and read its counters after
// the transport is gone. A transport destroyed without ever being opened counts neither an open
// nor a close.
TEST(SimTransport, CountsOpensClosesAndOutlivesItsTransport) {
    auto chip = std::make_shared<VirtualChip>();
    std::shared_ptr<TransportProbe> probe;
    {
        auto t = std::make_unique<SimTransport>(chip, "bench");
        probe = t->probe();
        EXPECT_EQ(t->name(), "bench");
    }
    EXPECT_TRUE(probe->destroyed);
    EXPECT_EQ(probe->opens, 0);
    EXPECT_EQ(probe->closes, 0);
}

TEST(SimTransport, ReadsAndWritesTheChip) {
    auto chip = std::make_shared<VirtualChip>();
    SimTransport t(chip);
    ASSERT_TRUE(t.open());
    std::uint8_t id = 0;
    ASSERT_TRUE(t.read8(chipreg::CHIP_ID, id));
    EXPECT_EQ(id, 0xA0);
    // The other 19 bytes are zero, so reading back 3 at index 2 shows that the block kept its
    // order.
    const std::uint8_t offsets[22] = {1, 2, 3};
    ASSERT_TRUE(t.writeLen(chipreg::OFFSETS, offsets, 22));
    std::uint8_t back[22] = {};
    ASSERT_TRUE(t.readLen(chipreg::OFFSETS, back, 22));
    EXPECT_EQ(back[2], 3);
    ASSERT_TRUE(t.write8(chipreg::UNIT_SEL, 0));
    EXPECT_EQ(chip->peek(0, chipreg::UNIT_SEL), 0);
    // This must follow the write directly, as it looks only at the newest log entry.
    EXPECT_EQ(chip->log().back().bus, Bus::Transport);
    t.close();
    EXPECT_EQ(t.probe()->opens, 1);
    EXPECT_EQ(t.probe()->closes, 1);
}

TEST(SimTransport, FailuresShowAsFalse) {
    auto chip = std::make_shared<VirtualChip>();
    SimTransport t(chip);
    // A marker value: every failed read below must leave it as it is.
    std::uint8_t v = 0x77;

    EXPECT_FALSE(t.read8(0, v)) << "closed";
    EXPECT_EQ(t.probe()->closedOperations, 1);

    // One failure is used up by the next open, so the second attempt succeeds.
    t.probe()->failOpens = 1;
    EXPECT_FALSE(t.open());
    ASSERT_TRUE(t.open());

    // Each fault is injected just before the single read it should spoil.
    for (FaultKind k : {FaultKind::Fail, FaultKind::Silence, FaultKind::Truncated,
                        FaultKind::WrongLength, FaultKind::ShortWrite}) {
        Fault f;
        f.kind = k;
        chip->injectFault(f);
        EXPECT_FALSE(t.read8(0, v)) << static_cast<int>(k);
        EXPECT_EQ(v, 0x77) << "buffer untouched";
    }
    // Silence lasts until it is switched off.
    chip->setSilent(true);
    EXPECT_FALSE(t.write8(chipreg::UNIT_SEL, 0));
    chip->setSilent(false);

    t.probe()->present = false;  // the bus goes away
    EXPECT_FALSE(t.read8(0, v));
    // Closed first, so that the next open meets the missing bus afresh.
    t.close();
    EXPECT_FALSE(t.open());
    t.probe()->present = true;
    EXPECT_TRUE(t.open());
    EXPECT_TRUE(t.read8(0, v));
}

TEST(SimTransport, LateAnswerBlocksThenSucceeds) {
    auto chip = std::make_shared<VirtualChip>();
    SimTransport t(chip);
    ASSERT_TRUE(t.open());
    Fault f;
    f.kind = FaultKind::Late;
    f.delay = 20ms;
    chip->injectFault(f);
    std::uint8_t v = 0;
    const auto start = Clock::now();
    EXPECT_TRUE(t.read8(0, v));
    // Only a lower bound, since a busy machine may take longer.
    EXPECT_GE(Clock::now() - start, 20ms);
}
