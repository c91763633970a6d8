// SPDX-License-Identifier: MIT
// Construction, ownership of the Transport, moving and diagnostics of the
// device handle.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "navletlib/bno055.hpp"

using namespace navletlib;

namespace {

/// Records what happens to it in counters the test owns, so they outlive it.
/// Its registers read as zeros.
struct Events {
    int opens = 0;
    int closes = 0;
    int destroyed = 0;
    int other = 0;         ///< register operations
    int opensLeft = 1000;  ///< opens that succeed; the rest fail
    int failReads = 0;     ///< the next this many reads fail
};

// Stands in for a bus and turns each call into a count. It holds only a reference to the counters,
// so a test can still read them after the device has deleted the transport.
class RecordingTransport final : public Transport {
public:
    explicit RecordingTransport(Events& events) : events_(events) {}
    ~RecordingTransport() override { ++events_.destroyed; }
    bool open() override {
        ++events_.opens;
        // The test comes before the decrement: with opensLeft at 1, the first open sees 1 and
        // succeeds, the second sees 0 and fails, as do later ones.
        return events_.opensLeft-- > 0;
    }
    void close() override { ++events_.closes; }
    bool write8(std::uint8_t, std::uint8_t) override { return ++events_.other, true; }
    bool writeLen(std::uint8_t, const std::uint8_t*, std::uint8_t) override {
        return ++events_.other, true;
    }
    bool read8(std::uint8_t, std::uint8_t& value) override {
        // The output is zeroed even when the read is about to fail, so a caller must go by the
        // returned result and not by the value.
        value = 0;
        return read();
    }
    bool readLen(std::uint8_t, std::uint8_t* data, std::uint8_t len) override {
        std::fill_n(data, len, std::uint8_t{0});
        return read();
    }

private:
    // Counts the attempt whether or not it succeeds. With failReads at 2, two calls return false
    // and count it down to 0, and the third returns true.
    bool read() {
        ++events_.other;
        return events_.failReads > 0 ? (--events_.failReads, false) : true;
    }
    // The Events object must outlive the transport; the tests declare it before the device, so it
    // is destroyed after it.
    Events& events_;
};

std::unique_ptr<Transport> recording(Events& events) {
    return std::make_unique<RecordingTransport>(events);
}

TEST(Device, ConstructionTouchesNothingAndBeginOpensTheNamedBus) {
    std::vector<std::string> messages;
    const auto logger = [&messages](LogLevel, std::string_view text) {
        // Copies the text into a string, since the view need not stay valid after the logger
        // returns.
        messages.emplace_back(text);
    };
    BNO055 i2c(0x29, "/nonexistent/navlet-i2c");
    i2c.setLogger(logger);
    BNO055::UARTConfig config;
    config.device = "/nonexistent/navlet-tty";
    config.baud_rate = 9600;
    BNO055 uart(config);
    uart.setLogger(logger);
    // Neither path exists, so an open attempted during construction or setLogger would have had an
    // error to report by now.
    EXPECT_TRUE(messages.empty());

    EXPECT_FALSE(i2c.begin());
    EXPECT_FALSE(uart.begin());
    // Each opening's message, then the system's reason.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Failed to open I2C device: /nonexistent/navlet-i2c");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves room for text after the system's reason.
    EXPECT_EQ(messages[1].rfind("/nonexistent/navlet-i2c: No such file or directory", 0), 0u);
    EXPECT_EQ(messages[2], "Failed to open UART port: /nonexistent/navlet-tty");
    EXPECT_EQ(messages[3].rfind("/nonexistent/navlet-tty: No such file or directory", 0), 0u);
}

TEST(Device, NewDeviceHasZeroDiagnostics) {
    Events events;
    BNO055 device(recording(events));
    const Diagnostics d = device.getDiagnostics();
    EXPECT_EQ(d.write_failures, 0u);
    EXPECT_EQ(d.read_failures, 0u);
    EXPECT_EQ(d.reconnect_attempts, 0u);
    // The counters only ever go up from zero, so a zero sum means each of them is zero.
    EXPECT_EQ(events.opens + events.closes + events.other, 0);
}

TEST(Device, TransportNeverOpenedIsDeletedWithoutOpenOrClose) {
    Events events;
    auto transport = recording(events);
    {
        BNO055 device(std::move(transport));
        EXPECT_EQ(transport, nullptr);  // taken over
    }
    // Deletion does not imply closing: a bus that was never opened must not receive a close.
    EXPECT_EQ(events.destroyed, 1);
    EXPECT_EQ(events.opens, 0);
    EXPECT_EQ(events.closes, 0);
}

TEST(Device, OpenTransportIsClosedOnceThenDeleted) {
    Events events;
    {
        BNO055 device(recording(events));
        // No begin is needed first; the read itself opens the transport, which gives the
        // destructor something to close.
        ASSERT_TRUE(device.getTemperatureNoexcept());  // opens the bus on demand
        EXPECT_EQ(events.opens, 1);
    }
    EXPECT_EQ(events.closes, 1);
    EXPECT_EQ(events.destroyed, 1);
}

TEST(Device, TransportMovesWithTheDevice) {
    Events events;
    auto source = std::make_unique<BNO055>(recording(events));
    // Two failures leave a nonzero count in the source, so the later check can tell moved
    // diagnostics from fresh ones.
    events.failReads = 2;
    ASSERT_TRUE(source->getTemperatureNoexcept());  // two failed attempts, then the third
    BNO055 target(std::move(*source));
    source.reset();  // destroying the moved-from handle touches nothing
    EXPECT_EQ(events.destroyed, 0);
    EXPECT_EQ(events.closes, 0);
    EXPECT_EQ(target.getDiagnostics().read_failures, 2u);
    // Taken after the move, so the single extra operation can only be the target's own read.
    const int before = events.other;
    EXPECT_TRUE(target.getTemperatureNoexcept());
    EXPECT_EQ(events.other, before + 1) << "read through the moved transport";
    EXPECT_EQ(events.opens, 1) << "on the bus the source opened";
}

TEST(Device, MoveAssignmentReleasesTheTargetsPreviousRecord) {
    Events oldEvents, newEvents;
    BNO055 target(recording(oldEvents));
    ASSERT_TRUE(target.getTemperatureNoexcept());
    BNO055 source(recording(newEvents));
    // The target has no failures and the source gets two, so reading 2 afterwards shows that the
    // source's diagnostics replaced the target's.
    newEvents.failReads = 2;
    ASSERT_TRUE(source.getTemperatureNoexcept());

    target = std::move(source);

    // The target's old bus was closed and its transport deleted before the
    // assignment returned; the source's bus is still open, now the target's.
    EXPECT_EQ(oldEvents.closes, 1);
    EXPECT_EQ(oldEvents.destroyed, 1);
    // Closing or deleting the source's transport during the handover would show here, before the
    // target is used again.
    EXPECT_EQ(newEvents.closes, 0);
    EXPECT_EQ(newEvents.destroyed, 0);
    EXPECT_TRUE(target.getTemperatureNoexcept());
    EXPECT_EQ(newEvents.opens, 1) << "no second open";
    EXPECT_EQ(target.getDiagnostics().read_failures, 2u);
}

TEST(Device, SelfMoveAssignmentChangesNothing) {
    Events events;
    BNO055 device(recording(events));
    BNO055& alias = device;
    // An assignment that released its old transport before taking the new one would delete the
    // very transport it is about to keep.
    device = std::move(alias);
    EXPECT_EQ(events.destroyed, 0);
    EXPECT_TRUE(device.getTemperatureNoexcept()) << "the transport is still the device's";
    EXPECT_EQ(events.opens, 1);
}

TEST(Device, ABusClosedByAFailedReconnectionIsNotClosedAgain) {
    Events events;
    std::vector<std::string> messages;
    {
        BNO055 device(recording(events));
        device.setLogger(
            [&messages](LogLevel, std::string_view text) { messages.emplace_back(text); });
        // The first read uses up the one permitted open, so the reconnection closes the bus and
        // then fails to reopen it: two opens, one close.
        events.opensLeft = 1;     // the reconnection cannot reopen
        // Far more failures than the read has attempts, so no retry can succeed by using them up.
        events.failReads = 1000;  // every read fails
        EXPECT_FALSE(device.getTemperatureNoexcept());
        EXPECT_EQ(events.opens, 2);
        EXPECT_EQ(events.closes, 1) << "closed by the reconnection";
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "I2C/UART read failed permanently");
    }
    // The device has to remember that its bus is already closed; otherwise its destructor would
    // raise this count to 2.
    EXPECT_EQ(events.closes, 1) << "destruction closes nothing more";
    EXPECT_EQ(events.destroyed, 1);
}

}  // namespace
