// A device on a virtual chip over each of the three buses: the in-process
// Transport, an emulated I2C character device and a pseudo-terminal speaking
// the UART protocol.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"
#include "navletsim/uart_responder.hpp"

namespace drivertest {

/// Brings up the bus for `chip` and returns a device on it; `keep` holds
/// whatever must outlive the device.
using BusMaker = std::function<navletlib::BNO055(const std::shared_ptr<navletsim::VirtualChip>&,
                                                 std::shared_ptr<void>& keep)>;

inline navletlib::BNO055 onTransport(const std::shared_ptr<navletsim::VirtualChip>& chip,
                                     std::shared_ptr<void>&) {
    return navletlib::BNO055(std::make_unique<navletsim::SimTransport>(chip));
}

/// The chip answers at 0x29; `address` is where the device looks for it.
inline navletlib::BNO055 onI2cAt(std::uint8_t address, const std::shared_ptr<navletsim::VirtualChip>& chip,
                                 std::shared_ptr<void>& keep) {
    const std::string path = "/dev/i2c-navlet-driver-test";
    keep = std::make_shared<navletsim::fakedev::I2cRegistration>(path, chip, 0x29);
    return navletlib::BNO055(address, path);
}

inline navletlib::BNO055 onI2c(const std::shared_ptr<navletsim::VirtualChip>& chip, std::shared_ptr<void>& keep) {
    return onI2cAt(0x29, chip, keep);
}

inline navletlib::BNO055 onUart(const std::shared_ptr<navletsim::VirtualChip>& chip, std::shared_ptr<void>& keep) {
    auto responder = std::make_shared<navletsim::UartResponder>(chip);
    navletlib::BNO055::UARTConfig config;
    config.device = responder->slavePath();
    keep = responder;
    return navletlib::BNO055(config);
}

} // namespace drivertest
