// SPDX-License-Identifier: MIT
// UartResponder as a chip on a real line: its status answers, the pacing of
// requests sent back to back, the line settings it understands, and the
// bounds of what it records.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cases.hpp"
#include "navletsim/uart_responder.hpp"
#include "sim_helpers.hpp"
#include "uart_client.hpp"

using namespace navletsim;
using namespace simtest;
using namespace std::chrono_literals;
namespace r = navletsim::chipreg;

namespace {

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A chip behind a responder with `options`, and a host set raw and 8N1 at `speed`.
struct Line {
    explicit Line(UartOptions options = {}, speed_t speed = B115200)
        : uart(chip, options), client(uart.slavePath(), speed) {}
    std::shared_ptr<VirtualChip> chip = std::make_shared<VirtualChip>();
    UartResponder uart;
    Client client;
};

// Waits until the responder has taken in `n` bytes from the host.
bool receivedAll(const UartResponder& uart, std::size_t n) {
    const auto end = Clock::now() + 5s;
    while (uart.receivedBytes().size() < n) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(UartStatus, TheChipsOwnErrorAnswers) {
    Line line;
    auto& [chip, uart, client] = line;
    struct Case {
        const char* name;
        Bytes request, answer;
    };
    const Case cases[] = {
        {"read of length 0", {0xAA, 0x01, 0x00, 0x00}, {0xEE, 0x09}},
        {"write of length 0", {0xAA, 0x00, r::UNIT_SEL, 0x00}, {0xEE, 0x09}},
        {"read of 129 bytes", {0xAA, 0x01, 0x00, 0x81}, {0xEE, 0x08}},
        {"write of 129 bytes",
         concat({0xAA, 0x00, r::OFFSETS, 0x81}, Bytes(0x81, 0x11)),
         {0xEE, 0x08}},
        {"wrong start byte", {0x55}, {0xEE, 0x06}},
        {"write to CHIP_ID", {0xAA, 0x00, r::CHIP_ID, 0x01, 0x00}, {0xEE, 0x05}},
        {"write to the temperature", {0xAA, 0x00, r::TEMP, 0x01, 0x00}, {0xEE, 0x05}},
        {"write reaching a read-only register", {0xAA, 0x00, 0x3A, 0x02, 0x00, 0x00}, {0xEE, 0x05}},
        {"write beyond page 0", {0xAA, 0x00, 0x6B, 0x01, 0x00}, {0xEE, 0x04}},
        {"write running off page 0", {0xAA, 0x00, 0x6A, 0x02, 0x00, 0x00}, {0xEE, 0x04}},
        {"write beyond the page", {0xAA, 0x00, 0xF0, 0x01, 0x00}, {0xEE, 0x04}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.send(c.request);
        EXPECT_EQ(client.receive(c.answer.size(), 2000ms), c.answer);
        EXPECT_TRUE(client.receive(1, 30ms).empty());
    }
    // Nothing of the refused writes took effect; the largest read and
    // ordinary writes still work, and on page 1 its own map applies.
    EXPECT_EQ(chip->peek(0, r::UNIT_SEL), r::UNIT_SEL_POWER_ON);
    EXPECT_EQ(chip->peek(0, r::OFFSETS), 0);
    client.send({0xAA, 0x01, 0x00, 0x80});
    EXPECT_EQ(client.receive(130).size(), 130u);
    client.send({0xAA, 0x00, r::PAGE_ID, 0x01, 0x01});
    client.send({0xAA, 0x00, 0x50, 0x01, 0x00});  // the unique identifier
    client.send({0xAA, 0x00, 0x20, 0x01, 0x00});  // nothing there on page 1
    client.send({0xAA, 0x00, 0x1F, 0x01, 0x0B});  // GYR_AM_SET
    EXPECT_EQ(client.receive(8), (Bytes{0xEE, 0x01, 0xEE, 0x05, 0xEE, 0x04, 0xEE, 0x01}));
    EXPECT_EQ(chip->peek(1, 0x1F), 0x0B);
}

TEST(UartPacing, RequestsSentTogetherAreAnsweredOneLineTimeAfterAnother) {
    Line line({.baud = 115200});
    auto& client = line.client;
    constexpr int kReads = 50;
    Bytes requests;
    for (int i = 0; i < kReads; ++i)
        requests = concat(requests, {0xAA, 0x01, 0x00, 0x80});
    const auto start = Clock::now();
    client.send(requests);
    EXPECT_EQ(client.receive(kReads * 130, 1000ms).size(), kReads * 130u);
    // 50 exchanges of 4 + 130 bytes, 10 bits each: 581.6 ms of line.
    EXPECT_GE(Clock::now() - start, 581ms);
}

struct HostSetting {
    const char* name;
    std::function<void(termios&)> edit;
    bool answered;
};

class UartHostSetting : public ::testing::TestWithParam<HostSetting> {};

TEST_P(UartHostSetting, OnlyAHostSetLikeTheLineIsAnswered) {
    const HostSetting& c = GetParam();
    const Bytes request{0xAA, 0x01, r::CHIP_ID, 0x01};
    Line line({.baud = 115200});
    auto& [chip, uart, client] = line;
    client.adjust(c.edit);
    client.send(request);
    ASSERT_TRUE(receivedAll(uart, request.size()));
    if (c.answered) {
        EXPECT_EQ(client.receive(3), (Bytes{0xBB, 0x01, 0xA0}));
        EXPECT_EQ(uart.unheardBytes(), 0u);
        return;
    }
    EXPECT_EQ(uart.unheardBytes(), request.size());
    EXPECT_EQ(uart.frames(), 0u);
    EXPECT_EQ(chip->logSize(), 0u);
    // Set right, the same host is understood.
    client.adjust([](termios& t) {
        ::cfmakeraw(&t);
        t.c_cflag &= ~CSTOPB;
        t.c_iflag &= ~IXOFF;
        ::cfsetspeed(&t, B115200);
    });
    client.send(request);
    EXPECT_EQ(client.receive(3, 2000ms), (Bytes{0xBB, 0x01, 0xA0}));
}

// (A pseudo-terminal keeps 8 data bits and no parity whatever a host asks, so
// those two settings cannot go wrong here.)
INSTANTIATE_TEST_SUITE_P(
    Settings, UartHostSetting,
    ::testing::Values(
        HostSetting{"Raw115200_8N1", [](termios&) {}, true},
        HostSetting{"Baud9600", [](termios& t) { ::cfsetspeed(&t, B9600); }, false},
        HostSetting{"InputAt9600", [](termios& t) { ::cfsetispeed(&t, B9600); }, false},
        HostSetting{"TwoStopBits", [](termios& t) { t.c_cflag |= CSTOPB; }, false},
        HostSetting{"Echo", [](termios& t) { t.c_lflag |= ECHO; }, false},
        HostSetting{"SoftwareFlowControl", [](termios& t) { t.c_iflag |= IXON; }, false},
        HostSetting{"OutputProcessing", [](termios& t) { t.c_oflag |= OPOST; }, false}),
    support::CaseName{});

/// A responder's line rate (0: unpaced) and whether it checks the host's line.
using AnyHost = std::pair<unsigned, bool>;

class UartAnyHost : public ::testing::TestWithParam<AnyHost> {};

TEST_P(UartAnyHost, AnUnpacedResponderTakesAnySpeedAndTheCheckCanBeOff) {
    Line line({.baud = GetParam().first, .checkLine = GetParam().second}, B9600);
    line.client.send({0xAA, 0x01, r::CHIP_ID, 0x01});
    EXPECT_EQ(line.client.receive(3, 2000ms), (Bytes{0xBB, 0x01, 0xA0}));
}

INSTANTIATE_TEST_SUITE_P(Lines, UartAnyHost,
                         ::testing::Values(AnyHost{0, true}, AnyHost{115200, false}),
                         [](const ::testing::TestParamInfo<AnyHost>& info) {
                             return std::string(info.param.first == 0 ? "Unpaced" : "CheckOff");
                         });

TEST(UartStores, AFloodOfGarbageStaysWithinTheBounds) {
    Line line({.recordBytes = 256});
    auto& [chip, uart, client] = line;
    // 1 MiB without a start byte; the answers (EE 06, one per run taken in)
    // are drained as they come so that neither side ever stalls.
    constexpr std::size_t kFlood = std::size_t{1} << 20;
    const Bytes chunk(4096, 0x55);
    std::size_t sent = 0;
    std::size_t answered = 0;
    // The last answer may arrive before the responder has counted the run
    // that caused it: poll briefly and look again rather than wait for an
    // answer that is not coming.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sent < kFlood || uart.strayBytes() < kFlood) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "stalled after " << sent << " bytes sent, " << uart.strayBytes() << " taken in";
        pollfd p{client.fd(), static_cast<short>(POLLIN | (sent < kFlood ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 10) <= 0) {
            continue;
        }
        if (p.revents & POLLIN) {
            std::uint8_t buf[4096];
            const ssize_t k = ::read(client.fd(), buf, sizeof buf);
            ASSERT_GT(k, 0);
            answered += static_cast<std::size_t>(k);
        }
        if ((p.revents & POLLOUT) && sent < kFlood) {
            const ssize_t k =
                ::write(client.fd(), chunk.data(), std::min(chunk.size(), kFlood - sent));
            ASSERT_GT(k, 0);
            sent += static_cast<std::size_t>(k);
        }
    }
    EXPECT_EQ(uart.strayBytes(), kFlood);
    EXPECT_EQ(uart.receivedBytes(), Bytes(256, 0x55)) << "the newest bytes, no more";
    EXPECT_LE(uart.sentBytes().size(), 256u);
    EXPECT_GT(answered, 256u);
    EXPECT_EQ(chip->logSize(), 0u) << "garbage never reaches the chip";
    // The responder still understands the host, once it has answered all
    // of the flood it had taken in.
    while (!client.receive(4096, 150ms).empty()) {
    }
    client.send({0xAA, 0x01, r::CHIP_ID, 0x01});
    EXPECT_EQ(client.receive(3, 2s), (Bytes{0xBB, 0x01, 0xA0}));
}
