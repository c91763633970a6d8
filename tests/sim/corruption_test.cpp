// SPDX-License-Identifier: MIT
// Corruption of the bytes a read returns and the frozen chip, as a client on
// each of the three buses sees them, and how such faults are scheduled.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <bit>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"
#include "navletsim/uart_responder.hpp"
#include "paths.hpp"
#include "sim_helpers.hpp"
#include "uart_client.hpp"

using namespace navletsim;
using namespace simtest;

namespace {

namespace r = chipreg;

// What the output registers hold in the fixture.
const Bytes kHeld{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

/// One bus to the chip, read as a client of it reads.
class Way {
public:
    // wayTo() hands out a Way through a base pointer, so the destructor must be virtual for
    // ~I2cWay() to run and close its descriptor.
    virtual ~Way() = default;
    /// The bytes a read of `n` from `reg` delivers; empty when it failed.
    virtual Bytes read(std::uint8_t reg, std::size_t n) = 0;
};

class TransportWay : public Way {
public:
    explicit TransportWay(std::shared_ptr<VirtualChip> chip) : t_(std::move(chip)) { t_.open(); }
    // The length is narrowed to one byte for readLen(), so `n` must stay at or below 255. The
    // buffer is returned only when readLen() reports success; otherwise the caller gets an empty
    // Bytes.
    Bytes read(std::uint8_t reg, std::size_t n) override {
        Bytes out(n);
        return t_.readLen(reg, out.data(), static_cast<std::uint8_t>(n)) ? out : Bytes{};
    }

private:
    SimTransport t_;
};

// Speaks the framed serial protocol. A request is 0xAA, 0x01, the register and the length; a good
// answer is 0xBB, the length, then the data. Reading 6 bytes thus waits for 8 and strips the first
// two. A short answer, another lead byte or a differing length counts as a failed read.
class UartWay : public Way {
public:
    explicit UartWay(std::shared_ptr<VirtualChip> chip) : uart_(std::move(chip)) {}
    Bytes read(std::uint8_t reg, std::size_t n) override {
        client_.send({0xAA, 0x01, reg, static_cast<std::uint8_t>(n)});
        const Bytes answer = client_.receive(n + 2);
        if (answer.size() != n + 2 || answer[0] != 0xBB || answer[1] != n)
            return {};
        return {answer.begin() + 2, answer.end()};
    }

private:
    UartResponder uart_;
    // Declared after `uart_` because its initialiser asks the responder for the path; members are
    // built in declaration order.
    Client client_{uart_.slavePath()};
};

// Reads through plain system calls on a fake bus file. `reg_` has to come before `fd_`, since
// open() can find the path only once it is registered. On the way out the destructor body closes
// the descriptor before `reg_` is destroyed.
class I2cWay : public Way {
public:
    explicit I2cWay(std::shared_ptr<VirtualChip> chip)
        : reg_(support::uniquePath("/dev/i2c-navletsim-corrupt"), std::move(chip), 0x28),
          fd_(::open(reg_.path().c_str(), O_RDWR)) {
        ::ioctl(fd_, I2C_SLAVE, 0x28);
    }
    ~I2cWay() override { ::close(fd_); }
    Bytes read(std::uint8_t reg, std::size_t n) override {
        Bytes out(n);
        // A one-byte write sets the register pointer and the plain read then starts from there. A
        // partial count from either call is treated as failure, so a caller never sees a
        // half-filled buffer.
        if (::write(fd_, &reg, 1) != 1 || ::read(fd_, out.data(), n) != static_cast<ssize_t>(n))
            return {};
        return out;
    }

private:
    fakedev::I2cRegistration reg_;
    int fd_;
};

enum class WayKind { Transport, Uart, I2c };

// I2c leaves the switch for the final return, so that every path returns a Way. A new WayKind
// without its own case would end up there as well.
std::unique_ptr<Way> wayTo(WayKind kind, std::shared_ptr<VirtualChip> chip) {
    switch (kind) {
        case WayKind::Transport:
            return std::make_unique<TransportWay>(std::move(chip));
        case WayKind::Uart:
            return std::make_unique<UartWay>(std::move(chip));
        case WayKind::I2c:
            break;
    }
    return std::make_unique<I2cWay>(std::move(chip));
}

const char* nameOf(WayKind k) {
    return k == WayKind::Transport ? "Transport" : k == WayKind::Uart ? "Uart" : "I2c";
}

// Pins the output registers to known bytes, so that a read differing from kHeld can be put down to
// the injected fault and not to motion.
std::shared_ptr<VirtualChip> heldChip() {
    auto chip = std::make_shared<VirtualChip>();
    chip->setOutputOverride(r::ACC_DATA, kHeld);
    return chip;
}

struct CorruptionCase {
    const char* name;
    FaultKind kind;
    // Passed on to Fault::byte, counted from 0. It is left unset where the case does not name a
    // position; `check` then judges the result.
    std::optional<std::size_t> byte;
    /// What the client must see; empty: `check` decides.
    Bytes seen;
    bool (*check)(const Bytes& seen) = nullptr;
};

// XOR leaves a 1 wherever the two bytes disagree, and popcount adds those up: 0x34 against 0xB4
// gives 0x80, one bit. The cast is needed because XOR yields an int and std::popcount takes
// unsigned types. `b` must be at least as long as `a`.
int bitsApart(const Bytes& a, const Bytes& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
    return n;
}

// The slips carry bits across byte borders. SlipRight from byte 1: 0x34 shifted right with a 1
// entering on top is 0x9A, then 0x56 takes the low 0 of 0x34 and becomes 0x2B. SlipLeft from byte
// 1: 0x78 becomes 0xF0 and takes the top 1 of 0x9A, giving 0xF1; the last byte, 0xBC, has no
// successor and is filled with a 1, giving 0x79.
const CorruptionCase kCases[] = {
    {"BitSeven", FaultKind::BitSeven, 1, {0x12, 0xB4, 0x56, 0x78, 0x9A, 0xBC}},
    {"AllOnes", FaultKind::AllOnes, 2, {0x12, 0x34, 0xFF, 0x78, 0x9A, 0xBC}},
    // One bit late from the second byte on: the idle line's 1 enters first.
    {"SlipRight", FaultKind::SlipRight, 1, {0x12, 0x9A, 0x2B, 0x3C, 0x4D, 0x5E}},
    {"SlipLeft", FaultKind::SlipLeft, 1, {0x12, 0x68, 0xAC, 0xF1, 0x35, 0x79}},
    {"SlipRightWhole", FaultKind::SlipRight, 0, {0x89, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
    {"FirstByte",
     FaultKind::FirstByte,
     std::nullopt,
     {},
     [](const Bytes& s) {
         // The new value of byte 0 is left open, but the other five must arrive unchanged.
         return s[0] != kHeld[0] &&
                Bytes(s.begin() + 1, s.end()) == Bytes(kHeld.begin() + 1, kHeld.end());
     }},
    {"RandomBit",
     FaultKind::RandomBit,
     std::nullopt,
     {},
     [](const Bytes& s) { return bitsApart(s, kHeld) == 1; }},
    {"BitSevenDrawn",
     FaultKind::BitSeven,
     std::nullopt,
     {},
     [](const Bytes& s) {
         // Scores 1 for a byte that differs in bit 7 alone and 10 for one that differs in another
         // way. The sum is 1 only if exactly one byte was hit and in the right manner; two proper
         // hits give 2, one wrong hit gives 10.
         int hit = 0;
         for (std::size_t i = 0; i < s.size(); ++i)
             hit += (s[i] ^ kHeld[i]) == 0x80 ? 1 : (s[i] != kHeld[i] ? 10 : 0);
         return hit == 1;
     }},
};

class Corruption : public ::testing::TestWithParam<std::tuple<CorruptionCase, WayKind>> {};

// Runs for each pairing of the eight cases with the three buses, 24 tests in all. One fault is
// injected, then the same registers are read twice: the first read must be spoilt and the second
// must match kHeld.
TEST_P(Corruption, SpoilsWhatTheClientSeesNotTheRegisters) {
    const auto& [c, wayKind] = GetParam();
    auto chip = heldChip();
    auto way = wayTo(wayKind, chip);
    Fault f;
    f.kind = c.kind;
    f.byte = c.byte;
    f.match = Match::Any;  // corruption hits reads only, whatever the match
    chip->injectFault(f);

    const Bytes seen = way->read(r::ACC_DATA, kHeld.size());
    // An assertion rather than an expectation, because the checks index into `seen` and a failed
    // read would hand them an empty vector.
    ASSERT_EQ(seen.size(), kHeld.size()) << "the read itself succeeds";
    if (!c.seen.empty())
        EXPECT_EQ(seen, c.seen);
    else
        EXPECT_TRUE(c.check(seen)) << testing::PrintToString(seen);
    EXPECT_NE(seen, kHeld);

    // The log shows the fault and what was delivered; the model is untouched.
    const auto log = chip->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().fault, c.kind);
    EXPECT_EQ(log.back().outcome, Outcome::Ok);
    // `log` was taken before the second read below, so its last entry is still the spoilt one.
    EXPECT_EQ(log.back().bytes, seen);
    // A clean second read shows two things: the registers kept their values, and the fault was
    // used up by the first read.
    EXPECT_EQ(way->read(r::ACC_DATA, kHeld.size()), kHeld);
    EXPECT_EQ(chip->pendingFaults(), 0u);
}

INSTANTIATE_TEST_SUITE_P(KindsByBus, Corruption,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(WayKind::Transport, WayKind::Uart,
                                                              WayKind::I2c)),
                         [](const auto& info) {
                             // Builds names such as SlipLeft_Uart. GoogleTest requires them to be
                             // unique and made of letters, digits and underscores.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    nameOf(std::get<1>(info.param));
                         });

TEST(CorruptionSchedule, WritesAreNeverHitAndTheNthReadIs) {
    auto chip = heldChip();
    Fault f;
    f.kind = FaultKind::AllOnes;
    f.byte = 0;
    // Two reads pass, the third is hit and the fourth is clean again. If the write below counted
    // towards the skip, the second read would already come back spoilt.
    f.skip = 2;  // the third read
    chip->injectFault(f);
    put(*chip, r::PAGE_ID, {0});  // a write passes by
    EXPECT_EQ(get(*chip, r::ACC_DATA, 6), kHeld);
    EXPECT_EQ(get(*chip, r::ACC_DATA, 6), kHeld);
    EXPECT_EQ(get(*chip, r::ACC_DATA, 6)[0], 0xFF);
    EXPECT_EQ(get(*chip, r::ACC_DATA, 6), kHeld);
    // Entry 0 is the PAGE_ID write, the first transaction on this chip.
    EXPECT_FALSE(chip->log()[0].fault);
}

// Which of `n` reads a rate fault hits, on a fresh chip seeded `seed`.
std::vector<int> hitsAt(double rate, std::uint64_t seed, int n, bool window) {
    auto chip = heldChip();
    chip->setFaultSeed(seed);
    Fault f;
    // RandomBit changes exactly one bit, so a hit can't leave the bytes equal to kHeld and the
    // comparison in the loop finds it.
    f.kind = FaultKind::RandomBit;
    f.rate = rate;
    f.count = n;
    // The same fault is scheduled either for a time window or as an injected one. An hour is far
    // longer than the loop takes, so the window does not close midway.
    if (window)
        chip->failFor(std::chrono::hours(1), f);
    else
        chip->injectFault(f);
    std::vector<int> hits;
    for (int i = 0; i < n; ++i) {
        if (get(*chip, r::ACC_DATA, 6) != kHeld)
            hits.push_back(i);
    }
    return hits;
}

TEST(CorruptionSchedule, ARateHitsAboutThatShareAndRepeatsWithItsSeed) {
    for (const bool window : {false, true}) {
        const auto hits = hitsAt(0.2, 7, 1000, window);
        // A rate of 0.2 over 1000 reads means about 200 hits with a standard deviation near 13, so
        // the bounds lie some four deviations away. With the seed fixed, the outcome does not vary
        // from run to run.
        EXPECT_GT(hits.size(), 150u);
        EXPECT_LT(hits.size(), 250u);
        EXPECT_EQ(hitsAt(0.2, 7, 1000, window), hits);
        EXPECT_NE(hitsAt(0.2, 8, 1000, window), hits);
    }
}

// A chip moving in a fusion mode, as a host would have set it going.
std::shared_ptr<VirtualChip> movingChip() {
    // The tumbling motion keeps the outputs changing from sample to sample; with a chip at rest, a
    // frozen output would look like a live one.
    auto chip = std::make_shared<VirtualChip>(ChipTiming{std::chrono::milliseconds(5)},
                                              MotionParams::tumbling(120));
    setMode(*chip, Mode::NDOF);
    return chip;
}

/// Waits until the chip's sample counter moves `samples` on.
void waitSamples(VirtualChip& chip, std::int64_t samples) {
    // Counts samples instead of trusting a fixed sleep. This also works on a frozen chip, whose
    // counter runs on while its outputs hold.
    const auto from = chip.sampleCounter();
    while (chip.sampleCounter() < from + samples)
        std::this_thread::sleep_for(2ms);
}

// Freezes the chip once through a queued fault and once by direct call, and expects the same
// behaviour from both. An injected Freeze does nothing until a transaction picks it up, hence the
// extra CHIP_ID read on that path.
TEST(Freeze, OutputsHoldWhileTheChipAnswersUntilAReset) {
    for (const bool byFault : {true, false}) {
        auto chip = movingChip();
        if (byFault) {
            Fault f;
            f.kind = FaultKind::Freeze;
            chip->injectFault(f);
            get(*chip, r::CHIP_ID, 1);  // the transaction that takes it
        } else {
            chip->freezeOutputs();
        }
        ASSERT_TRUE(chip->outputsFrozen());
        // Taken after the freeze, so it is the frozen content. Three samples later a live,
        // tumbling chip would deliver something else.
        const Bytes held = get(*chip, r::ACC_DATA, r::WINDOW_LEN);
        waitSamples(*chip, 3);
        EXPECT_EQ(get(*chip, r::ACC_DATA, r::WINDOW_LEN), held);
        EXPECT_EQ(get(*chip, r::CHIP_ID, 1), Bytes{r::CHIP_ID_VALUE}) << "it still answers";
        EXPECT_EQ(chip->mode(), Mode::NDOF);
        EXPECT_EQ(chip->log().back().outcome, Outcome::Ok);
        EXPECT_FALSE(chip->log().back().fault) << "a read beside the outputs is not marked";
        // The last entry is the CHIP_ID read, so the one before it is the window read, which does
        // carry the Freeze mark.
        EXPECT_EQ(chip->log()[chip->log().size() - 2].fault, FaultKind::Freeze);

        // A mode switch does not end it; a reset does.
        setMode(*chip, Mode::Config);
        setMode(*chip, Mode::NDOF);
        EXPECT_EQ(get(*chip, r::ACC_DATA, r::WINDOW_LEN), held);
        put(*chip, r::SYS_TRIGGER, {r::TRIGGER_RESET});
        // The reset takes time; the frozen state and the mode are looked at only after the boot
        // has ended.
        while (chip->booting())
            std::this_thread::sleep_for(1ms);
        EXPECT_FALSE(chip->outputsFrozen());
        // The mode is set again after the reset. Two window reads with two samples between them
        // must then differ, which shows the outputs are moving once more.
        setMode(*chip, Mode::NDOF);
        const Bytes first = get(*chip, r::ACC_DATA, r::WINDOW_LEN);
        waitSamples(*chip, 2);
        EXPECT_NE(get(*chip, r::ACC_DATA, r::WINDOW_LEN), first);
    }
}

TEST(Freeze, ABrownOutEndsItAndItReachesEveryBus) {
    for (const auto wayKind : {WayKind::Transport, WayKind::Uart, WayKind::I2c}) {
        auto chip = movingChip();
        auto way = wayTo(wayKind, chip);
        chip->freezeOutputs();
        const Bytes held = way->read(r::ACC_DATA, r::WINDOW_LEN);
        // way->read() returns an empty vector on failure, and two failed reads would compare
        // equal. Checking the length first keeps the comparison below meaningful.
        ASSERT_EQ(held.size(), r::WINDOW_LEN) << nameOf(wayKind);
        waitSamples(*chip, 3);
        EXPECT_EQ(way->read(r::ACC_DATA, r::WINDOW_LEN), held) << nameOf(wayKind);
        chip->brownOut();
        while (chip->booting())
            std::this_thread::sleep_for(1ms);
        EXPECT_FALSE(chip->outputsFrozen());
    }
}

}  // namespace
