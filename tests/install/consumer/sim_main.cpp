// SPDX-License-Identifier: MIT
// A program that finds the virtual chip through its installed CMake package
// and reads the chip over the in-process Transport.
#include <memory>

#include <navletlib/navletlib.hpp>
#include <navletsim/sim_transport.hpp>

int main() {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    navletlib::BNO055 imu(std::make_unique<navletsim::SimTransport>(chip));
    imu.setLogger([](navletlib::LogLevel, std::string_view) {});
    return imu.getTemperatureNoexcept().has_value() && chip->logSize() > 0 ? 0 : 1;
}
