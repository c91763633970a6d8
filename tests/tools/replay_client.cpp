// SPDX-License-Identifier: MIT
// A C++ program reading a replayed recording: the virtual chip made from the
// recording, reached as a Transport; prints N all-data readings taken about
// 10 ms apart, one JSON object a line (floats with nine digits, exact).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/sim_transport.hpp"

namespace {

void vector(const char* name, const navletlib::Vector3& v) {
    std::printf("\"%s\":[%.9g,%.9g,%.9g],", name, static_cast<double>(v.x),
                static_cast<double>(v.y), static_cast<double>(v.z));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: replay_client RECORDING N\n");
        return 2;
    }
    const auto chip = navletsim::VirtualChip::fromRecording(argv[1]);
    chip->setLogCapacity(0);
    navletlib::BNO055 imu(std::make_unique<navletsim::SimTransport>(chip));
    if (!imu.begin()) {
        std::fprintf(stderr, "replay_client: begin failed\n");
        return 1;
    }
    const long n = std::strtol(argv[2], nullptr, 10);
    for (long i = 0; i < n; ++i) {
        const auto r = imu.getAllDataNoexcept();
        if (!r)
            return 1;
        std::printf("{");
        vector("accel", r->accel);
        vector("mag", r->mag);
        vector("gyro", r->gyro);
        vector("euler", r->euler);
        vector("linear_accel", r->linear_accel);
        vector("gravity", r->gravity);
        std::printf("\"quat\":[%.9g,%.9g,%.9g,%.9g],\"temp\":%d}\n", static_cast<double>(r->quat.w),
                    static_cast<double>(r->quat.x), static_cast<double>(r->quat.y),
                    static_cast<double>(r->quat.z), r->temp);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
