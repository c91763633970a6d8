// SPDX-License-Identifier: MIT
// The figures of reading integrity, as a program (a short run per part is a
// test; longer runs give the figures of RELIABILITY.md):
//
//   corruption  for each way a stretched I2C clock corrupts a read, 5 % of the
//               burst reads corrupted, the all-data read at 100 Hz of a chip
//               tumbling at 120 °/s and shaken with 1 g: how many requested
//               readings were delivered, and how many delivered readings had
//               a value farther from what the chip sent than its noise (fused
//               values; the gyroscope and magnetometer apart), with the
//               read-twice mode off and on.
//   clean       every motion scenario, several chips at once (faster than
//               real time in readings): no reading refused.
//
//   buses       the same corruptions made by the virtual chip on each bus
//               (Transport, emulated i2c-dev, UART pseudo-terminal).
//
//   navlet_integrity [--part corruption|buses|clean|all] [--seconds S] [--chips N] [--seed N]
//                    [--quiet]
// Exit status 0 when every figure holds (≥ 95 % delivered, no wrong fused
// value, nothing refused in the clean runs), 1 otherwise, 2 on bad usage.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corrupting_transport.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/sim_transport.hpp"
#include "rig.hpp"

namespace {

using navletlib::BNO055;
using navletlib::OpMode;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string part = "all";
    double seconds = 2;
    int chips = 2;
    std::uint32_t seed = 1;
    bool quiet = false;
};

std::int32_t s16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

/// The register value (LSB) a decoded value came from.
std::int32_t lsb(float value, float scale) {
    return static_cast<std::int32_t>(std::lround(value / scale));
}

// The chip's noise, in LSB of each register: about three standard deviations
// of the datasheet's noise densities at the fusion's bandwidths, at least
// one LSB of rounding.
constexpr std::int32_t kAccelNoise = 5;  // 0.05 m/s² (accelerometer, linear, gravity)
constexpr std::int32_t kEulerNoise = 8;  // 0.5°
constexpr std::int32_t kQuatNoise = 72;  // 0.0044, a rotation of 0.5°
constexpr std::int32_t kGyroNoise = 4;   // 0.25 °/s
constexpr std::int32_t kMagNoise = 16;   // 1 µT

/// How far the delivered reading is from the window the chip sent, in units
/// of each field's noise: > 1 is wrong.
struct Deviation {
    double fused = 0;  // accelerometer, linear, gravity, Euler, quaternion, temperature
    double gyroMag = 0;
};

Deviation deviation(const BNO055::AllData& d, const std::uint8_t* w) {
    constexpr float acc = 0.01f, mag = 0.0625f, ang = 0.00109083077f, q = 1.0f / 16384;
    Deviation out;
    const auto vec = [&](const navletlib::Vector3& v, const std::uint8_t* p, float k,
                         std::int32_t noise, double& into) {
        const std::int32_t got[3] = {lsb(v.x, k), lsb(v.y, k), lsb(v.z, k)};
        for (int i = 0; i < 3; ++i) {
            into = std::max(into, std::abs(got[i] - s16(p + 2 * i)) / double(noise));
        }
    };
    vec(d.accel, w + 0, acc, kAccelNoise, out.fused);
    vec(d.linear_accel, w + 32, acc, kAccelNoise, out.fused);
    vec(d.gravity, w + 38, acc, kAccelNoise, out.fused);
    // Euler: (roll, pitch, heading) from heading, roll, pitch.
    const std::int32_t eul[3] = {lsb(d.euler.z, ang), lsb(d.euler.x, ang), lsb(d.euler.y, ang)};
    for (int i = 0; i < 3; ++i) {
        out.fused =
            std::max(out.fused, std::abs(eul[i] - s16(w + 18 + 2 * i)) / double(kEulerNoise));
    }
    const std::int32_t qu[4] = {lsb(d.quat.w, q), lsb(d.quat.x, q), lsb(d.quat.y, q),
                                lsb(d.quat.z, q)};
    for (int i = 0; i < 4; ++i) {
        out.fused = std::max(out.fused, std::abs(qu[i] - s16(w + 24 + 2 * i)) / double(kQuatNoise));
    }
    // The temperature's resolution is 1 °C, and its rounding moves it by one.
    out.fused = std::max(out.fused, double(std::abs(d.temp - static_cast<std::int8_t>(w[44]))));
    vec(d.gyro, w + 12, ang, kGyroNoise, out.gyroMag);
    vec(d.mag, w + 6, mag, kMagNoise, out.gyroMag);
    return out;
}

navletsim::MotionParams tumblingAndShaken() {
    auto p = navletsim::MotionParams::tumbling(120);
    p.linearAmplitude = navletsim::STANDARD_GRAVITY;
    p.linearFrequencyHz = 1.5;
    return p;
}

std::shared_ptr<navletsim::VirtualChip> fastChip(const navletsim::MotionParams& motion) {
    navletsim::ChipTiming timing;
    timing.boot = 20ms;
    auto chip = std::make_shared<navletsim::VirtualChip>(timing, motion);
    chip->setNoise(true);  // a real chip's noise: the checks must pass it
    chip->setLogCapacity(0);
    chip->setProducedCapacity(0);
    return chip;
}

struct CorruptionFigure {
    int requested = 0;
    int delivered = 0;
    int corrupted = 0;      // burst reads corrupted on the bus
    int wrongFused = 0;     // delivered with a fused value beyond the noise
    int wrongGyroMag = 0;   // delivered with a gyroscope or magnetometer value beyond the noise
    double worstFused = 0;  // in units of the noise
    navletlib::LinkHealth health;
};

CorruptionFigure corruptionRun(support::Corruption kind, bool readTwice, const Options& o) {
    auto chip = fastChip(tumblingAndShaken());
    auto transport = std::make_unique<support::CorruptingTransport>(
        std::make_unique<navletsim::SimTransport>(chip), kind, o.seed);
    const auto log = transport->log();
    BNO055 device(std::move(transport));
    device.setLogger([](navletlib::LogLevel, std::string_view) {});
    CorruptionFigure f;
    if (!device.begin(OpMode::NDOF)) {
        std::fprintf(stderr, "begin failed\n");
        return f;
    }
    device.setReadTwice(readTwice);
    log->rate = 0.05;
    const int baseCorrupted = log->corrupted.load();
    const auto period = 10ms;
    auto next = Clock::now();
    const auto end = next + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(o.seconds));
    while (Clock::now() < end) {
        ++f.requested;
        if (auto d = device.getAllDataNoexcept()) {
            ++f.delivered;
            std::vector<std::uint8_t> sent;
            {
                const std::lock_guard lock(log->m);
                sent = log->sent;
            }
            const Deviation dev = deviation(*d, sent.data());
            f.worstFused = std::max(f.worstFused, dev.fused);
            f.wrongFused += dev.fused > 1 ? 1 : 0;
            f.wrongGyroMag += dev.gyroMag > 1 ? 1 : 0;
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
    log->rate = 0;
    f.corrupted = log->corrupted.load() - baseCorrupted;
    f.health = device.getLinkHealth();
    return f;
}

bool corruptionPart(const Options& o) {
    bool ok = true;
    std::printf("%-12s %-5s %9s %9s %9s %7s %11s %13s %8s\n", "corruption", "twice", "requested",
                "delivered", "corrupted", "refused", "wrong-fused", "wrong-gyr/mag", "worst");
    for (const bool twice : {false, true}) {
        for (const auto kind : support::kCorruptions) {
            const CorruptionFigure f = corruptionRun(kind, twice, o);
            const double share = f.requested == 0 ? 0 : 100.0 * f.delivered / f.requested;
            std::printf("%-12s %-5s %9d %8.1f%% %9d %7u %11d %13d %8.2f\n",
                        std::string(support::corruptionName(kind)).c_str(), twice ? "on" : "off",
                        f.requested, share, f.corrupted, f.health.refused.total(), f.wrongFused,
                        f.wrongGyroMag, f.worstFused);
            ok = ok && f.requested > 0 && share >= 95 && f.wrongFused == 0 &&
                 (!twice || f.wrongGyroMag == 0);
        }
    }
    return ok;
}

/// The same on each bus with the virtual chip's own corruption faults: the
/// share of requested readings delivered, and the delivered readings whose
/// fused bytes (or gyroscope and magnetometer bytes) are not those of a
/// window the chip produced: any bit changed counts, not only beyond noise.
struct BusFigure {
    int requested = 0;
    int delivered = 0;
    int changedFused = 0;
    int changedGyroMag = 0;
    navletlib::LinkHealth health;
};

void putLsb(std::uint8_t* w, std::int32_t v) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    w[0] = static_cast<std::uint8_t>(u & 0xFF);
    w[1] = static_cast<std::uint8_t>(u >> 8);
}

/// The output window a reading was decoded from.
std::array<std::uint8_t, 45> encode(const BNO055::AllData& d) {
    constexpr float acc = 0.01f, mag = 0.0625f, ang = 0.00109083077f, q = 1.0f / 16384;
    std::array<std::uint8_t, 45> w{};
    const auto vec = [&](std::size_t off, const navletlib::Vector3& v, float k) {
        putLsb(&w[off], lsb(v.x, k));
        putLsb(&w[off + 2], lsb(v.y, k));
        putLsb(&w[off + 4], lsb(v.z, k));
    };
    vec(0, d.accel, acc);
    vec(6, d.mag, mag);
    vec(12, d.gyro, ang);
    putLsb(&w[18], lsb(d.euler.z, ang));
    putLsb(&w[20], lsb(d.euler.x, ang));
    putLsb(&w[22], lsb(d.euler.y, ang));
    putLsb(&w[24], lsb(d.quat.w, q));
    putLsb(&w[26], lsb(d.quat.x, q));
    putLsb(&w[28], lsb(d.quat.y, q));
    putLsb(&w[30], lsb(d.quat.z, q));
    vec(32, d.linear_accel, acc);
    vec(38, d.gravity, acc);
    w[44] = static_cast<std::uint8_t>(d.temp);
    return w;
}

navletsim::FaultKind simKind(support::Corruption c) {
    switch (c) {
        case support::Corruption::Bit7:
            return navletsim::FaultKind::BitSeven;
        case support::Corruption::FirstByte:
            return navletsim::FaultKind::FirstByte;
        case support::Corruption::Byte0xFF:
            return navletsim::FaultKind::AllOnes;
        case support::Corruption::SlippedBit:
            return navletsim::FaultKind::SlipRight;
        case support::Corruption::RandomBit:
            return navletsim::FaultKind::RandomBit;
    }
    return navletsim::FaultKind::RandomBit;
}

BusFigure busRun(support::Bus bus, support::Corruption kind, const Options& o) {
    navletsim::ChipTiming timing;
    timing.boot = 20ms;
    auto chip = std::make_shared<navletsim::VirtualChip>(timing, tumblingAndShaken());
    chip->setNoise(true);
    chip->setLogCapacity(0);
    chip->setFaultSeed(o.seed);
    support::Rig rig(bus, chip);
    rig.device.setLogger([](navletlib::LogLevel, std::string_view) {});
    BusFigure f;
    if (!rig.device.begin(OpMode::NDOF)) {
        std::fprintf(stderr, "begin failed\n");
        return f;
    }
    navletsim::Fault fault;
    fault.kind = simKind(kind);
    fault.match = navletsim::Match::Reads;
    fault.reg = 0x08;
    fault.rate = 0.05;
    chip->failFor(std::chrono::hours(24), fault);
    auto next = Clock::now();
    const auto end = next + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(o.seconds));
    while (Clock::now() < end) {
        ++f.requested;
        if (auto d = rig.device.getAllDataNoexcept()) {
            ++f.delivered;
            const auto w = encode(*d);
            f.changedFused +=
                chip->wasProduced(0x08, &w[0], 6) && chip->wasProduced(0x1A, &w[18], 27) ? 0 : 1;
            f.changedGyroMag += chip->wasProduced(0x0E, &w[6], 12) ? 0 : 1;
        }
        next += 10ms;
        std::this_thread::sleep_until(next);
    }
    chip->clearFaults();
    f.health = rig.device.getLinkHealth();
    return f;
}

bool busPart(const Options& o) {
    bool ok = true;
    std::printf("%-10s %-12s %9s %9s %7s %13s %15s\n", "bus", "corruption", "requested",
                "delivered", "refused", "changed-fused", "changed-gyr/mag");
    for (const auto bus : {support::Bus::Transport, support::Bus::I2C, support::Bus::UART}) {
        for (const auto kind : support::kCorruptions) {
            const BusFigure f = busRun(bus, kind, o);
            const double share = f.requested == 0 ? 0 : 100.0 * f.delivered / f.requested;
            std::printf("%-10s %-12s %9d %8.1f%% %7u %13d %15d\n", support::busName(bus).c_str(),
                        std::string(support::corruptionName(kind)).c_str(), f.requested, share,
                        f.health.refused.total(), f.changedFused, f.changedGyroMag);
            std::fflush(stdout);
            ok = ok && f.requested > 0 && share >= 95;
        }
    }
    return ok;
}

struct Scenario {
    const char* name;
    navletsim::MotionParams motion;
    OpMode mode;
};

std::vector<Scenario> scenarios() {
    auto shaking = navletsim::MotionParams::still(navletsim::fromEuler(30, 10, -20));
    shaking.linearAmplitude = navletsim::STANDARD_GRAVITY;
    shaking.linearFrequencyHz = 3;
    return {
        {"still", navletsim::MotionParams::held(5, -10, 200), OpMode::NDOF},
        {"turning", navletsim::MotionParams::turning(), OpMode::NDOF},
        {"fast-tumbling", navletsim::MotionParams::tumbling(400), OpMode::NDOF},
        {"shaking", shaking, OpMode::NDOF},
        {"calibration-dance", navletsim::MotionParams::calibrationDance(0.5), OpMode::NDOF},
        {"high-g", navletsim::MotionParams::push(6 * navletsim::STANDARD_GRAVITY, 1), OpMode::NDOF},
        {"tumbling-imu", navletsim::MotionParams::tumbling(120), OpMode::IMUPlus},
        {"tumbling-amg", navletsim::MotionParams::tumbling(120), OpMode::AMG},
    };
}

bool cleanPart(const Options& o) {
    struct Result {
        std::atomic<long> readings{0};
        std::atomic<long> refused{0};
        std::atomic<long> failed{0};
    };
    const auto list = scenarios();
    std::vector<Result> results(list.size());
    std::vector<std::thread> threads;
    for (std::size_t s = 0; s < list.size(); ++s) {
        for (int c = 0; c < o.chips; ++c) {
            threads.emplace_back([&, s] {
                auto chip = fastChip(list[s].motion);
                BNO055 device(std::make_unique<navletsim::SimTransport>(chip));
                device.setLogger([](navletlib::LogLevel, std::string_view) {});
                if (!device.begin(list[s].mode)) {
                    ++results[s].failed;
                    return;
                }
                const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(o.seconds));
                auto next = Clock::now();
                while (Clock::now() < end) {
                    if (device.getAllDataNoexcept()) {
                        ++results[s].readings;
                    } else {
                        ++results[s].failed;
                    }
                    next += 10ms;
                    std::this_thread::sleep_until(next);
                }
                results[s].refused += device.getLinkHealth().refused.total();
            });
        }
    }
    for (auto& t : threads) {
        t.join();
    }
    bool ok = true;
    long total = 0;
    std::printf("%-18s %9s %8s %7s\n", "scenario", "readings", "refused", "failed");
    for (std::size_t s = 0; s < list.size(); ++s) {
        std::printf("%-18s %9ld %8ld %7ld\n", list[s].name, results[s].readings.load(),
                    results[s].refused.load(), results[s].failed.load());
        total += results[s].readings.load();
        ok = ok && results[s].refused.load() == 0 && results[s].failed.load() == 0 &&
             results[s].readings.load() > 0;
    }
    std::printf("%-18s %9ld readings (%.1f min at 100 Hz)\n", "total", total, total / 6000.0);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--part") {
            o.part = value();
        } else if (a == "--seconds") {
            o.seconds = std::atof(value().c_str());
        } else if (a == "--chips") {
            o.chips = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--seed") {
            o.seed = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    bool ok = true;
    if (o.part == "corruption" || o.part == "all") {
        ok = corruptionPart(o) && ok;
    }
    if (o.part == "buses" || o.part == "all") {
        ok = busPart(o) && ok;
    }
    if (o.part == "clean" || o.part == "all") {
        ok = cleanPart(o) && ok;
    }
    std::printf("%s\n", ok ? "all figures hold" : "FIGURES DO NOT HOLD");
    return ok ? 0 : 1;
}
