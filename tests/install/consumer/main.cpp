// SPDX-License-Identifier: MIT
// A program that uses the installed library the way an application would.
#include <navletlib/navletlib.hpp>

#include <cstdio>

int main() {
    navletlib::BNO055 device(0x28, "/dev/i2c-consumer-test-never-opened");
    const navletlib::Diagnostics d = device.getDiagnostics();
    const navletlib::Vector3 e = navletlib::toEulerDegrees({0.0f, 0.0f, 0.0f, 1.0f});
    if (d.read_failures != 0 || e.z != 180.0f) {
        std::puts("unexpected result from the installed library");
        return 1;
    }
    return 0;
}
