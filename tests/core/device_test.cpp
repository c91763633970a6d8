// Construction, ownership of the Transport, moving and diagnostics of the
// device handle.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/impl.hpp"
#include "private_record.hpp"

using namespace navletlib;

namespace {

/// Records what happens to it in counters the test owns, so they outlive it.
struct Events {
    int opens = 0;
    int closes = 0;
    int destroyed = 0;
    int other = 0;
};

class RecordingTransport final : public Transport {
public:
    explicit RecordingTransport(Events& events) : events_(events) {}
    ~RecordingTransport() override { ++events_.destroyed; }
    bool open() override {
        ++events_.opens;
        return true;
    }
    void close() override { ++events_.closes; }
    bool write8(std::uint8_t, std::uint8_t) override { return ++events_.other, false; }
    bool writeLen(std::uint8_t, const std::uint8_t*, std::uint8_t) override {
        return ++events_.other, false;
    }
    bool read8(std::uint8_t, std::uint8_t&) override { return ++events_.other, false; }
    bool readLen(std::uint8_t, std::uint8_t*, std::uint8_t) override {
        return ++events_.other, false;
    }

private:
    Events& events_;
};

std::unique_ptr<Transport> recording(Events& events) {
    return std::make_unique<RecordingTransport>(events);
}

TEST(Device, ConstructionTouchesNothingAndBeginOpensTheNamedBus) {
    std::vector<std::string> messages;
    const auto logger = [&messages](LogLevel, std::string_view text) {
        messages.emplace_back(text);
    };
    BNO055 i2c(0x29, "/nonexistent/navlet-i2c");
    i2c.setLogger(logger);
    BNO055::UARTConfig config;
    config.device = "/nonexistent/navlet-tty";
    config.baud_rate = 9600;
    BNO055 uart(config);
    uart.setLogger(logger);
    EXPECT_TRUE(messages.empty());

    EXPECT_FALSE(i2c.begin());
    EXPECT_FALSE(uart.begin());
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Failed to open I2C device: /nonexistent/navlet-i2c",
                                        "Failed to open UART port: /nonexistent/navlet-tty"}));
}

TEST(Device, NewDeviceHasZeroDiagnostics) {
    Events events;
    BNO055 device(recording(events));
    const Diagnostics d = device.getDiagnostics();
    EXPECT_EQ(d.write_failures, 0u);
    EXPECT_EQ(d.read_failures, 0u);
    EXPECT_EQ(d.reconnect_attempts, 0u);
    EXPECT_EQ(events.opens + events.closes + events.other, 0);
}

TEST(Device, TransportNeverOpenedIsDeletedWithoutOpenOrClose) {
    Events events;
    auto transport = recording(events);
    {
        BNO055 device(std::move(transport));
        EXPECT_EQ(transport, nullptr);  // taken over
    }
    EXPECT_EQ(events.destroyed, 1);
    EXPECT_EQ(events.opens, 0);
    EXPECT_EQ(events.closes, 0);
}

TEST(Device, OpenTransportIsClosedOnceThenDeleted) {
    Events events;
    {
        BNO055 device(recording(events));
        auto& impl = support::record(device);
        ASSERT_TRUE(impl.transport->open());
        impl.fd = BNO055::Impl::TRANSPORT_OPEN;
    }
    EXPECT_EQ(events.closes, 1);
    EXPECT_EQ(events.destroyed, 1);
}

TEST(Device, TransportMovesWithTheDevice) {
    Events events;
    auto source = std::make_unique<BNO055>(recording(events));
    support::record(*source).readFailures = 7;
    BNO055 target(std::move(*source));
    source.reset();  // destroying the moved-from handle touches nothing
    EXPECT_EQ(events.destroyed, 0);
    EXPECT_EQ(target.getDiagnostics().read_failures, 7u);
    EXPECT_NE(support::record(target).transport, nullptr);
}

TEST(Device, MoveAssignmentReleasesTheTargetsPreviousRecord) {
    Events oldEvents, newEvents;
    BNO055 target(recording(oldEvents));
    {
        auto& impl = support::record(target);
        ASSERT_TRUE(impl.transport->open());
        impl.fd = BNO055::Impl::TRANSPORT_OPEN;
    }
    BNO055 source(recording(newEvents));
    {
        auto& impl = support::record(source);
        ASSERT_TRUE(impl.transport->open());
        impl.fd = BNO055::Impl::TRANSPORT_OPEN;
        impl.writeFailures = 3;
    }

    target = std::move(source);

    // The target's old bus was closed and its transport deleted before the
    // assignment returned; the source's bus is still open, now the target's.
    EXPECT_EQ(oldEvents.closes, 1);
    EXPECT_EQ(oldEvents.destroyed, 1);
    EXPECT_EQ(newEvents.closes, 0);
    EXPECT_EQ(newEvents.destroyed, 0);
    EXPECT_EQ(support::record(target).fd, BNO055::Impl::TRANSPORT_OPEN);
    EXPECT_EQ(target.getDiagnostics().write_failures, 3u);
}

TEST(Device, SelfMoveAssignmentChangesNothing) {
    Events events;
    BNO055 device(recording(events));
    BNO055& alias = device;
    device = std::move(alias);
    EXPECT_EQ(events.destroyed, 0);
    EXPECT_NE(support::record(device).transport, nullptr);
}

TEST(Device, ClosingTwiceDoesNothingTheSecondTime) {
    Events events;
    BNO055 device(recording(events));
    auto& impl = support::record(device);
    impl.fd = BNO055::Impl::TRANSPORT_OPEN;
    impl.closeBus();
    impl.closeBus();
    EXPECT_EQ(events.closes, 1);
    EXPECT_EQ(impl.fd, -1);
}

}  // namespace
