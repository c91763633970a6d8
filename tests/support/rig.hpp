// SPDX-License-Identifier: MIT
// A device on a virtual chip over any of the three buses: the in-process
// Transport, an emulated I2C character device, or a pseudo-terminal
// speaking the UART protocol. The chip starts powered on, in CONFIG mode;
// no begin() has run. Every message the device logs goes to `log`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_sink.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"
#include "navletsim/uart_responder.hpp"
#include "paths.hpp"

namespace support {

enum class Bus { Transport, I2C, UART };

inline std::string busName(Bus bus) {
    switch (bus) {
        case Bus::Transport:
            return "Transport";
        case Bus::I2C:
            return "I2C";
        case Bus::UART:
            return "UART";
    }
    return "?";
}

inline const auto kAllBuses = ::testing::Values(Bus::Transport, Bus::I2C, Bus::UART);

/// For INSTANTIATE_TEST_SUITE_P over buses: the bus's name.
inline std::string busParamName(const ::testing::TestParamInfo<Bus>& info) {
    return busName(info.param);
}

/// Response time-out on the serial bus while the chip answers: the library's
/// default, long enough that a busy machine's scheduling of the virtual
/// chip's thread never makes an answer late (a 20 ms time-out was missed).
inline constexpr double kUartTimeoutSec = 0.1;

struct RigOptions {
    /// Where the chip answers on I2C, and where the device looks for it.
    std::uint8_t chipAddress = 0x28;
    std::uint8_t deviceAddress = 0x28;
    double uartTimeoutSec = kUartTimeoutSec;
};

class Rig {
public:
    explicit Rig(
        Bus bus = Bus::Transport,
        std::shared_ptr<navletsim::VirtualChip> c = std::make_shared<navletsim::VirtualChip>(),
        RigOptions options = {})
        : chip(std::move(c)), device(connect(bus, options)), bus_(bus) {
        device.setLogger(log.logger(probe));
    }
    explicit Rig(std::shared_ptr<navletsim::VirtualChip> c) : Rig(Bus::Transport, std::move(c)) {}
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Bus bus() const { return bus_; }

    /// The reads the chip received since its log was last cleared.
    std::vector<navletsim::LogEntry> reads() const {
        std::vector<navletsim::LogEntry> out;
        for (auto& e : chip->log()) {
            if (e.dir == navletsim::Direction::Read) {
                out.push_back(std::move(e));
            }
        }
        return out;
    }
    /// How many reads of `len` bytes from `reg` the chip received.
    int readsOf(std::uint8_t reg, std::size_t len) const {
        int n = 0;
        for (const auto& e : reads()) {
            n += e.reg == reg && e.length == len ? 1 : 0;
        }
        return n;
    }

    std::shared_ptr<navletsim::VirtualChip> chip;
    std::shared_ptr<navletsim::TransportProbe> probe;          ///< Transport only
    std::unique_ptr<navletsim::fakedev::I2cRegistration> i2c;  ///< I2C only
    std::unique_ptr<navletsim::UartResponder> uart;            ///< UART only
    std::string path;                                          ///< the device file (I2C, UART)
    LogSink log;
    /// Declared last: destroyed (its bus closed) before the ways in go away.
    navletlib::BNO055 device;

private:
    navletlib::BNO055 connect(Bus bus, const RigOptions& options) {
        switch (bus) {
            case Bus::I2C:
                path = uniquePath("/dev/i2c-navlet-test");
                i2c = std::make_unique<navletsim::fakedev::I2cRegistration>(path, chip,
                                                                            options.chipAddress);
                return navletlib::BNO055(options.deviceAddress, path);
            case Bus::UART: {
                uart = std::make_unique<navletsim::UartResponder>(chip);
                path = uart->slavePath();
                navletlib::BNO055::UARTConfig config;
                config.device = path;
                config.timeout_sec = options.uartTimeoutSec;
                return navletlib::BNO055(config);
            }
            case Bus::Transport:
                break;
        }
        auto transport = std::make_unique<navletsim::SimTransport>(chip);
        probe = transport->probe();
        return navletlib::BNO055(std::move(transport));
    }

    Bus bus_;
};

}  // namespace support
