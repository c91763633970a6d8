// SPDX-License-Identifier: MIT
// The UART frame exchange against a scripted peer on a pseudo-terminal: the
// exact bytes on the wire, and every way an answer can go wrong.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bus/uart_protocol.hpp"
#include "cases.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace uart = navletlib::uart;

/// The chip's end of a fresh pseudo-terminal; the test plays the chip on
/// the master side and hands the slave descriptor to the exchange.
class ScriptedPeer {
public:
    ScriptedPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0);
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);  // the host's settings; the master stays untouched
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    ~ScriptedPeer() {
        if (worker_.joinable()) {
            worker_.join();
        }
        ::close(slave_);
        ::close(master_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int hostFd() const { return slave_; }

    /// In the background: read a request of `requestLen` bytes, then send
    /// each chunk after its delay.
    void answer(std::size_t requestLen, std::vector<std::pair<milliseconds, Bytes>> chunks) {
        if (worker_.joinable()) {
            worker_.join();
        }
        worker_ = std::thread([this, requestLen, chunks = std::move(chunks)] {
            Bytes request = receive(requestLen);
            {
                std::lock_guard<std::mutex> lock(m_);
                requests_.push_back(request);
            }
            for (const auto& [delay, bytes] : chunks) {
                std::this_thread::sleep_for(delay);
                send(bytes);
            }
        });
    }

    /// Send now, from the caller's thread.
    void sendNow(const Bytes& bytes) { send(bytes); }

    void waitIdle() {
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    std::vector<Bytes> requests() {
        waitIdle();
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }

    /// Bytes the host has not read yet, once at least `expected` of them
    /// are there or two seconds have passed. A write on the master returns
    /// before the terminal layer has moved the bytes to the slave's input
    /// queue, so a count taken right after the peer's last write can still
    /// miss them.
    int queuedAtHost(int expected) const {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        int n = 0;
        while (true) {
            n = 0;
            ::ioctl(slave_, FIONREAD, &n);
            if (n >= expected || Clock::now() >= deadline) {
                return n;
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
    }

private:
    Bytes receive(std::size_t n) {
        Bytes out;
        while (out.size() < n) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) {
                break;
            }
            std::uint8_t buf[64];
            const ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) {
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    void send(const Bytes& bytes) {
        if (!bytes.empty()) {
            EXPECT_EQ(::write(master_, bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::thread worker_;
    std::mutex m_;
    std::vector<Bytes> requests_;
};

constexpr int kTimeoutMs = 100;
const milliseconds kNow{0};

TEST(UartFrames, WriteRequestAndAcknowledgement) {
    ScriptedPeer peer;
    peer.answer(5, {{kNow, {0xEE, 0x01}}});
    const std::uint8_t config = 0x00;
    EXPECT_TRUE(uart::writeExchange(peer.hostFd(), kTimeoutMs, 0x3D, &config, 1));
    EXPECT_EQ(peer.requests(), (std::vector<Bytes>{{0xAA, 0x00, 0x3D, 0x01, 0x00}}));
}

TEST(UartFrames, ReadRequestAndResponse) {
    ScriptedPeer peer;
    peer.answer(4, {{kNow, {0xBB, 0x01, 0xA0}}});
    std::uint8_t id = 0;
    EXPECT_TRUE(uart::readExchange(peer.hostFd(), kTimeoutMs, 0x00, &id, 1));
    EXPECT_EQ(id, 0xA0);
    EXPECT_EQ(peer.requests(), (std::vector<Bytes>{{0xAA, 0x01, 0x00, 0x01}}));
}

TEST(UartFrames, BlockWriteIsOneFrame) {
    ScriptedPeer peer;
    std::array<std::uint8_t, 22> block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i);
    }
    peer.answer(26, {{kNow, {0xEE, 0x01}}});
    EXPECT_TRUE(uart::writeExchange(peer.hostFd(), kTimeoutMs, 0x55, block.data(), 22));
    Bytes want{0xAA, 0x00, 0x55, 22};
    want.insert(want.end(), block.begin(), block.end());
    EXPECT_EQ(peer.requests(), std::vector<Bytes>{want});
}

TEST(UartFrames, ZeroLengthReadSucceedsOnTheHeader) {
    ScriptedPeer peer;
    peer.answer(4, {{kNow, {0xBB, 0x00}}});
    std::uint8_t unused = 0;
    EXPECT_TRUE(uart::readExchange(peer.hostFd(), kTimeoutMs, 0x08, &unused, 0));
    EXPECT_EQ(peer.requests(), (std::vector<Bytes>{{0xAA, 0x01, 0x08, 0x00}}));
}

TEST(UartFrames, ErrorStatusToAWriteFails) {
    ScriptedPeer peer;
    peer.answer(5, {{kNow, {0xEE, 0x03}}});
    const std::uint8_t v = 0x0C;
    EXPECT_FALSE(uart::writeExchange(peer.hostFd(), kTimeoutMs, 0x3D, &v, 1));
}

/// A wrong answer to a read of six bytes, and how many of its bytes the
/// failed read must leave unread.
struct WrongAnswer {
    const char* name;
    Bytes answer;
    int leftUnread;
};

void PrintTo(const WrongAnswer& w, std::ostream* os) {
    *os << w.name;
}

class WrongAnswerToARead : public ::testing::TestWithParam<WrongAnswer> {};

TEST_P(WrongAnswerToARead, FailsAndConsumesOnlyWhatItMust) {
    ScriptedPeer peer;
    peer.answer(4, {{kNow, GetParam().answer}});
    std::array<std::uint8_t, 6> out{};
    EXPECT_FALSE(uart::readExchange(peer.hostFd(), kTimeoutMs, 0x08, out.data(), 6));
    peer.waitIdle();
    EXPECT_EQ(peer.queuedAtHost(GetParam().leftUnread), GetParam().leftUnread);
}

INSTANTIATE_TEST_SUITE_P(
    UartFrames, WrongAnswerToARead,
    ::testing::Values(
        // An error status is two bytes: exactly those are consumed.
        WrongAnswer{"ErrorStatusConsumesExactlyTwoBytes", {0xEE, 0x07, 0x11, 0x22}, 2},
        // A header announcing another length fails without reading the payload.
        WrongAnswer{"WrongLengthHeaderLeavesThePayload", {0xBB, 0x05, 1, 2, 3, 4, 5}, 5}),
    support::CaseName{});

// The whole answer takes longer than the time-out, which applies to each
// piece. Each gap stays far below the time-out, so that a busy machine's
// scheduling cannot stretch one past it.
TEST(UartFrames, AnswerOneByteAtATimeIsAccepted) {
    ScriptedPeer peer;
    const Bytes answer{0xBB, 0x06, 10, 20, 30, 40, 50, 60};
    std::vector<std::pair<milliseconds, Bytes>> chunks;
    for (std::uint8_t b : answer) {
        chunks.push_back({milliseconds(60), {b}});
    }
    peer.answer(4, chunks);
    std::array<std::uint8_t, 6> out{};
    const int pieceTimeoutMs = 400;  // less than the 480 ms of the whole answer
    EXPECT_TRUE(uart::readExchange(peer.hostFd(), pieceTimeoutMs, 0x08, out.data(), 6));
    EXPECT_EQ(out, (std::array<std::uint8_t, 6>{10, 20, 30, 40, 50, 60}));
}

TEST(UartFrames, SilenceFailsAfterTheTimeout) {
    ScriptedPeer peer;
    peer.answer(4, {});
    std::uint8_t id = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(uart::readExchange(peer.hostFd(), 50, 0x00, &id, 1));
    EXPECT_GE(Clock::now() - start, milliseconds(50));
}

TEST(UartFrames, TruncatedAnswerFails) {
    ScriptedPeer peer;
    peer.answer(4, {{kNow, {0xBB, 0x06, 1, 2, 3}}});
    std::array<std::uint8_t, 6> out{};
    EXPECT_FALSE(uart::readExchange(peer.hostFd(), 50, 0x08, out.data(), 6));
}

// A late answer to a failed exchange arrives before the next request; it is
// discarded, and the next exchange gets its own answer. The peer answers
// only once the exchange has given up, however the threads are scheduled.
TEST(UartFrames, LateAnswerIsNeverTakenForTheNextOne) {
    ScriptedPeer peer;
    peer.answer(4, {});
    std::uint8_t value = 0;
    EXPECT_FALSE(uart::readExchange(peer.hostFd(), 50, 0x34, &value, 1));
    peer.waitIdle();
    peer.sendNow({0xBB, 0x01, 0x11});
    ASSERT_EQ(peer.queuedAtHost(3), 3) << "the late answer is waiting at the host";

    peer.answer(4, {{milliseconds(5), {0xBB, 0x01, 0x22}}});
    EXPECT_TRUE(uart::readExchange(peer.hostFd(), kTimeoutMs, 0x34, &value, 1));
    EXPECT_EQ(value, 0x22);
}

TEST(UartTiming, TimeoutConversionsAreClamped) {
    struct Row {
        double seconds;
        int millis;
        int tenths;
    };
    const Row rows[] = {
        {0.1, 100, 1},          {0.05, 50, 0},      {0.0005, 0, 0},
        {1.0, 1000, 10},        {25.5, 25500, 255}, {25.6, 25600, 255},
        {1000.0, 1000000, 255}, {-1.0, 0, 0},       {1e300, 2147483647, 255},
        {std::nan(""), 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(uart::timeoutMillis(r.seconds), r.millis) << r.seconds;
        EXPECT_EQ(uart::timeoutTenths(r.seconds), r.tenths) << r.seconds;
    }
}

}  // namespace
