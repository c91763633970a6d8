// SPDX-License-Identifier: MIT
// A C++ program built against the installed packages with CMake: brings up
// the device on the virtual chip through a Transport and reads it.
#include <navletlib/navletlib.hpp>
#include <navletsim/sim_transport.hpp>

#include <cstdio>
#include <memory>

int main() {
    auto chip = std::make_shared<navletsim::VirtualChip>(navletsim::ChipTiming{},
                                                         navletsim::MotionParams::turning(30));
    navletlib::BNO055 imu(std::make_unique<navletsim::SimTransport>(chip));
    if (!imu.begin()) {
        std::fputs("consumer: begin failed on the virtual chip\n", stderr);
        return 1;
    }
    const navletlib::Quaternion q = imu.getQuaternion();
    if (chip->writes().empty()) {
        std::fputs("consumer: the virtual chip saw no writes\n", stderr);
        return 1;
    }
    std::printf("C++ consumer: quaternion w=%.3f, %d degrees C\n", static_cast<double>(q.w),
                static_cast<int>(imu.getTemperature()));
    return 0;
}
