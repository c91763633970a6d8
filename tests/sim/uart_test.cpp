// SPDX-License-Identifier: MIT
// UartResponder: a raw serial client over the pseudo-terminal, byte for byte.
#include <gtest/gtest.h>

#include <poll.h>

#include <memory>

#include "faults.hpp"
#include "navletsim/uart_responder.hpp"
#include "sim_helpers.hpp"
#include "uart_client.hpp"

using namespace navletsim;
using namespace simtest;

namespace {

// Plays the host side of the serial protocol: a test sends request bytes over a pseudo-terminal
// and compares the answer byte for byte. The fixture shares one virtual chip with the responder
// and opens the client on the responder's terminal path, so the member order matters: uart needs
// chip, and client needs uart. Tests then steer the chip with faults or silence, and check the
// responder's own records of the line. Tests outside the fixture build the same three objects
// themselves.
struct Uart : ::testing::Test {
    std::shared_ptr<VirtualChip> chip = std::make_shared<VirtualChip>();
    UartResponder uart{chip};
    Client client{uart.slavePath()};
};

}  // namespace

TEST_F(Uart, WriteAndReadExamplesByteForByte) {
    ASSERT_GE(client.fd(), 0);
    // A request is 0xAA, 0x00 to write or 0x01 to read, the register, the length, then any data to
    // write. A write is answered by 0xEE and a status, here 0x01 for success; a successful read by
    // 0xBB, the length and the data.
    client.send({0xAA, 0x00, 0x3D, 0x01, 0x00});
    EXPECT_EQ(client.receive(2), (Bytes{0xEE, 0x01}));
    client.send({0xAA, 0x01, 0x00, 0x01});
    EXPECT_EQ(client.receive(3), (Bytes{0xBB, 0x01, 0xA0}));
    // Both requests in one run, 5 + 4 bytes; the check has to come before the next send adds to
    // the record.
    EXPECT_EQ(uart.receivedBytes(), (Bytes{0xAA, 0x00, 0x3D, 0x01, 0x00, 0xAA, 0x01, 0x00, 0x01}));
    EXPECT_EQ(chip->log().front().bus, Bus::UART);

    // A 22-byte block write and read back; a zero-length read.
    Bytes frame{0xAA, 0x00, 0x55, 22};
    // The cast wraps past 0xFF: i = 15 gives 0xFF, i = 16 gives 0x00 and i = 21 gives 0x05.
    for (std::uint8_t i = 0; i < 22; ++i)
        frame.push_back(static_cast<std::uint8_t>(0xF0 + i));
    client.send(frame);
    EXPECT_EQ(client.receive(2), (Bytes{0xEE, 0x01}));
    client.send({0xAA, 0x01, 0x55, 22});
    const Bytes answer = client.receive(24);
    // Stops the test on a short answer, because the next line steps two bytes into it to skip 0xBB
    // and the length.
    ASSERT_EQ(answer.size(), 24u);
    EXPECT_EQ(Bytes(answer.begin() + 2, answer.end()), Bytes(frame.begin() + 4, frame.end()));
    client.send({0xAA, 0x01, 0x00, 0x00});
    EXPECT_EQ(client.receive(2), (Bytes{0xEE, 0x09})) << "a read of no bytes is an error";
}

// One fault, the request that meets it and the exact answer; an empty expected means that the chip
// stays silent.
struct UartFaultCase {
    const char* name;
    FaultKind kind;
    Match match;
    Bytes request;
    Bytes expected;
};

const Bytes kRead6{0xAA, 0x01, 0x08, 0x06};
const Bytes kWrite1{0xAA, 0x00, 0x3B, 0x01, 0x00};

class UartFault : public Uart, public ::testing::WithParamInterface<UartFaultCase> {};

TEST_P(UartFault, AnswerAsTheHostSeesIt) {
    const UartFaultCase& c = GetParam();
    // A count of 1 spends the fault on the first request, so the closing read of register 0x00
    // gets a normal answer.
    chip->injectFault(support::fault(c.kind, c.match, 1));
    client.send(c.request);
    // The answer, however long the responder waits for a core; then nothing more.
    EXPECT_EQ(client.receive(c.expected.size(), 2000ms), c.expected);
    // For the Silence case this is the real check, since the line before asks for zero bytes.
    EXPECT_TRUE(client.receive(1, 80ms).empty());
    // The answer did not upset the responder.
    client.send({0xAA, 0x01, 0x00, 0x01});
    EXPECT_EQ(client.receive(3), (Bytes{0xBB, 0x01, 0xA0}));
}

// Each request must be of the kind its match covers, or the fault would not fire on it.
// WrongLength announces and sends five bytes where six were asked for; Truncated announces six but
// sends three; GarbageFirst puts three stray bytes before the normal write answer.
INSTANTIATE_TEST_SUITE_P(
    Faults, UartFault,
    ::testing::Values(
        UartFaultCase{"ReadOverRun", FaultKind::Fail, Match::Reads, kRead6, {0xEE, 0x07}},
        UartFaultCase{"WriteFail", FaultKind::Fail, Match::Writes, kWrite1, {0xEE, 0x03}},
        UartFaultCase{"Silence", FaultKind::Silence, Match::Any, kRead6, {}},
        UartFaultCase{
            "WrongLength", FaultKind::WrongLength, Match::Any, kRead6, {0xBB, 0x05, 0, 0, 0, 0, 0}},
        UartFaultCase{"Truncated", FaultKind::Truncated, Match::Any, kRead6, {0xBB, 0x06, 0, 0, 0}},
        UartFaultCase{"GarbageFirst",
                      FaultKind::Garbage,
                      Match::Any,
                      kWrite1,
                      {0x55, 0x00, 0xFF, 0xEE, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Uart, CustomStatusAndSilentChip) {
    Fault f;
    // Only the status is set; it comes back as the second byte of the error answer.
    f.status = 0x02;
    chip->injectFault(f);
    client.send({0xAA, 0x01, 0x00, 0x01});
    EXPECT_EQ(client.receive(2), (Bytes{0xEE, 0x02}));

    chip->setSilent(true);
    client.send({0xAA, 0x01, 0x00, 0x01});
    EXPECT_TRUE(client.receive(1, 50ms).empty());
}

TEST_F(Uart, TrickledAndLateAnswers) {
    Fault trickle;
    trickle.kind = FaultKind::Trickle;
    trickle.delay = 15ms;
    chip->injectFault(trickle);
    const auto sent = Clock::now();
    client.send({0xAA, 0x01, 0x00, 0x01});
    // Each byte comes on its own, the gap between them at least the delay:
    // the last one no sooner than two delays after the request. (Measured
    // from the request, which precedes the first byte for certain; the time
    // this thread reads the first byte may be late on a busy machine.)
    Bytes got;
    for (int i = 0; i < 3; ++i) {
        // A call that times out adds nothing to got, so a missing byte shows up as a short answer
        // in the comparison below.
        const Bytes b = client.receive(1);
        got.insert(got.end(), b.begin(), b.end());
    }
    EXPECT_EQ(got, (Bytes{0xBB, 0x01, 0xA0}));
    EXPECT_GE(Clock::now() - sent, 30ms);

    Fault late;
    late.kind = FaultKind::Late;
    late.delay = 300ms;  // far beyond the host's time-out, however late this thread runs
    chip->injectFault(late);
    client.send({0xAA, 0x01, 0x00, 0x01});
    // The 20 ms wait ends well before the 300 ms delay; the answer is still on its way and the
    // next receive collects it.
    EXPECT_TRUE(client.receive(1, 20ms).empty()) << "nothing within the host's time-out";
    EXPECT_EQ(client.receive(3, 2000ms), (Bytes{0xBB, 0x01, 0xA0})) << "then the stale answer";
}

TEST_F(Uart, StrayBytesAndIncompleteFrames) {
    client.send({0x00, 0x13});
    EXPECT_EQ(client.receive(2), (Bytes{0xEE, 0x06})) << "one answer for the run";
    client.send({0xAA, 0x01, 0x00, 0x01});
    EXPECT_EQ(client.receive(3), (Bytes{0xBB, 0x01, 0xA0}));
    // Counts bytes, not runs: two here, although the run drew a single answer.
    EXPECT_EQ(uart.strayBytes(), 2u);
    client.send({0xAA, 0x00, 0x3B});  // never finished
    EXPECT_EQ(client.receive(2, 2000ms),
              (Bytes{0xEE, 0x0A}));  // after the chip's 30 ms character time-out
}

TEST(UartLineLog, EveryAnswerAndEveryByteTheChipCouldNotUse) {
    auto chip = std::make_shared<VirtualChip>();
    UartOptions options;
    // Ample room for the six events below, which is why the dropped count at the end must be zero.
    options.lineLogEntries = 64;
    options.charTimeout = 150ms;
    UartResponder uart(chip, options);
    Client client(uart.slavePath());

    client.send({0x00, 0x13});
    EXPECT_EQ(client.receive(2), (Bytes{0xEE, 0x06}));
    client.send({0xAA, 0x01, 0x00, 0x01});
    EXPECT_EQ(client.receive(3), (Bytes{0xBB, 0x01, 0xA0}));
    // Taken before the send, so the measured time covers the whole gap; a scheduling delay can
    // only lengthen it and cannot break the lower bound.
    const auto sent = Clock::now();
    client.send({0xAA, 0x00, 0x3B});  // never finished
    EXPECT_EQ(client.receive(2, 2000ms), (Bytes{0xEE, 0x0A}));
    EXPECT_GE(Clock::now() - sent, 150ms) << "the gap allowed is the one configured";
    EXPECT_EQ(uart.charTimeouts(), 1u);
    uart.inject({0x42});

    using K = LineEvent::Kind;
    using U = LineEvent::Unused;
    struct Row {
        K kind;
        U unused;
        Bytes bytes;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    // Taking the log also empties it, so the rows are copied out here and the second take below
    // finds nothing.
    for (const auto& e : uart.takeLineLog())
        rows.push_back({e.kind, e.unused, e.bytes});
    // Bytes the chip could not use come just before the error answer they caused. Well-formed
    // requests leave no row of their own, only their answer.
    const std::vector<Row> expected{
        {K::Unused, U::Stray, {0x00, 0x13}},      {K::Answer, U::None, {0xEE, 0x06}},
        {K::Answer, U::None, {0xBB, 0x01, 0xA0}}, {K::Unused, U::Incomplete, {0xAA, 0x00, 0x3B}},
        {K::Answer, U::None, {0xEE, 0x0A}},       {K::Injected, U::None, {0x42}},
    };
    EXPECT_TRUE(rows == expected) << rows.size() << " events";
    EXPECT_TRUE(uart.takeLineLog().empty()) << "taken once";
    EXPECT_EQ(uart.lineLogDropped(), 0u);
}

TEST_F(Uart, InjectedBytesStayQueuedForTheHost) {
    uart.inject({0x01, 0x02, 0x03});
    const Bytes two = client.receive(2);
    EXPECT_EQ(two, (Bytes{0x01, 0x02}));
    // Three bytes injected less two read leaves one.
    EXPECT_EQ(uart.pendingToHost(), 1u);
}

TEST_F(Uart, HostReconnectsAfterClosingItsEnd) {
    {
        // The inner block destroys this client before the third one opens the same path.
        Client second(uart.slavePath());
        second.send({0xAA, 0x01, 0x00, 0x01});
        EXPECT_EQ(second.receive(3), (Bytes{0xBB, 0x01, 0xA0}));
    }
    Client third(uart.slavePath());
    third.send({0xAA, 0x01, 0x00, 0x01});
    EXPECT_EQ(third.receive(3), (Bytes{0xBB, 0x01, 0xA0}));
}

TEST(UartUnplug, HostSeesHangUpAndThePathGoes) {
    auto chip = std::make_shared<VirtualChip>();
    UartResponder uart(chip);
    Client client(uart.slavePath());
    uart.unplug();
    pollfd p{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 200), 1);
    // poll reports POLLHUP in revents even though only POLLIN was asked for.
    EXPECT_TRUE(p.revents & POLLHUP);
    // The path itself goes too, but its terminal number may be handed to
    // another program's new terminal at once, so reopening it proves nothing.
}

TEST(UartPacing, AnswersNoSoonerThanTheLineAllows) {
    auto chip = std::make_shared<VirtualChip>();
    UartOptions o;
    o.baud = 9600;  // 51 bytes of 10 bits: 53 ms
    UartResponder uart(chip, o);
    Client client(uart.slavePath(), B9600);
    // The clock starts before the request because its 4 bytes count too: with the 47 of the answer
    // (2 + 45) that makes 51 bytes, or 510 bits, and 510 / 9600 s is about 53 ms.
    const auto start = Clock::now();
    client.send({0xAA, 0x01, 0x08, 45});
    EXPECT_EQ(client.receive(47).size(), 47u);
    EXPECT_GE(Clock::now() - start, 53ms);
}
