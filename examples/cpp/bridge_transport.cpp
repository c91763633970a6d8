// SPDX-License-Identifier: MIT
// bridge_transport: a Transport over a bridge of the application's own, with
// the chip's INT pin as its interrupt source.
//
//   bridge_transport I2C_DEV GPIO_CHIP LINE [SECONDS]
//
// The bridge here is a USB-to-I2C adapter of the kind that shows up as an
// I2C adapter (/dev/i2c-N) and a GPIO chip of its own (/dev/gpiochipM), the
// BNO055's INT pin wired to one of its GPIO lines. Any link works the same
// way: the Transport moves register bytes, and waitForInterrupt reports the
// INT line's rising edges, so that the interrupt-driven reader reads once
// per data-ready edge instead of every 10 ms. Against an installed navlet:
//
//   c++ -std=c++20 bridge_transport.cpp $(pkg-config --cflags --libs navletlib)
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <navletlib/bno055.hpp>
#include <navletlib/transport.hpp>

namespace {

constexpr std::uint8_t kChipAddress = 0x28;

class BridgeTransport final : public navletlib::Transport {
public:
    BridgeTransport(std::string i2c, std::string gpioChip, unsigned line)
        : i2cPath_(std::move(i2c)), gpioPath_(std::move(gpioChip)), line_(line) {}
    ~BridgeTransport() override {
        close();
        if (intLine_ >= 0) {
            ::close(intLine_);
        }
        ::close(wake_);
    }

    // The INT line is requested by the first open and kept until the end:
    // a reconnection closes and reopens the bus while a reader may wait.
    bool open() override {
        bus_ = ::open(i2cPath_.c_str(), O_RDWR | O_CLOEXEC);
        if (bus_ < 0 || ::ioctl(bus_, I2C_SLAVE, kChipAddress) != 0) {
            close();
            return false;
        }
        return intLine_ >= 0 || requestIntLine();
    }

    void close() override {
        if (bus_ >= 0) {
            ::close(bus_);
            bus_ = -1;
        }
    }

    bool write8(std::uint8_t reg, std::uint8_t value) override { return writeLen(reg, &value, 1); }

    bool writeLen(std::uint8_t reg, const std::uint8_t* data, std::uint8_t len) override {
        std::array<std::uint8_t, 256> frame{};
        frame[0] = reg;
        std::memcpy(frame.data() + 1, data, len);
        return ::write(bus_, frame.data(), len + 1u) == len + 1;
    }

    bool read8(std::uint8_t reg, std::uint8_t& value) override { return readLen(reg, &value, 1); }

    bool readLen(std::uint8_t reg, std::uint8_t* data, std::uint8_t len) override {
        std::array<i2c_msg, 2> msgs{i2c_msg{kChipAddress, 0, 1, &reg},
                                    i2c_msg{kChipAddress, I2C_M_RD, len, data}};
        i2c_rdwr_ioctl_data xfer{msgs.data(), 2};
        return ::ioctl(bus_, I2C_RDWR, &xfer) == 2;
    }

    // The interrupt source: called on the reader's thread while register
    // operations go on, so it touches only the line request and the wake-up.
    InterruptWait waitForInterrupt(std::chrono::milliseconds timeout) override {
        std::array<pollfd, 2> fds{pollfd{intLine_.load(), POLLIN, 0}, pollfd{wake_, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) {
            return {InterruptWait::Result::TimedOut, 0};
        }
        if ((fds[1].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            ::eventfd_read(wake_, &ignored);
            return {InterruptWait::Result::TimedOut, 0};
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return {InterruptWait::Result::Failed, 0};  // the bridge was unplugged
        }
        gpio_v2_line_event event{};
        if (::read(fds[0].fd, &event, sizeof event) != sizeof event) {
            return {InterruptWait::Result::Failed, 0};
        }
        return {InterruptWait::Result::Edge, static_cast<std::int64_t>(event.timestamp_ns)};
    }

    void cancelInterruptWait() noexcept override { ::eventfd_write(wake_, 1); }

private:
    bool requestIntLine() {
        const int chip = ::open(gpioPath_.c_str(), O_RDWR | O_CLOEXEC);
        if (chip < 0) {
            return false;
        }
        gpio_v2_line_request req{};
        req.offsets[0] = line_;
        req.num_lines = 1;
        std::strncpy(req.consumer, "bno055-int", sizeof req.consumer - 1);
        req.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING;
        const bool ok = ::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req) == 0;
        ::close(chip);
        if (ok) {
            intLine_ = req.fd;
        }
        return ok;
    }

    std::string i2cPath_;
    std::string gpioPath_;
    unsigned line_;
    int bus_ = -1;
    std::atomic<int> intLine_{-1};
    int wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s I2C_DEV GPIO_CHIP LINE [SECONDS]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 5;
    navletlib::BNO055 imu(
        std::make_unique<BridgeTransport>(argv[1], argv[2], std::strtoul(argv[3], nullptr, 0)));
    if (!imu.begin(navletlib::OpMode::AMG)) {
        std::fprintf(stderr, "no BNO055 on %s\n", argv[1]);
        return 1;
    }
    imu.setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
    std::atomic<int> readings{0};
    // The line number is not used on a Transport: its interrupt source is.
    imu.startInterruptDrivenReading(0,
                                    [&](const navletlib::BNO055::RawSensorData&) { ++readings; });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    imu.stopInterruptDrivenReading();
    std::printf("%d readings in %d s, one per data-ready edge\n", readings.load(), seconds);
    if (const std::string why = imu.interruptLineError(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    return 0;
}
