// SPDX-License-Identifier: MIT
// The noise of the chip's outputs: a few LSB on each raw axis, what fusion
// passes on kept consistent, one sample's reads alike, a run repeated by its seed.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "navletsim/chip.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;

namespace {

namespace r = chipreg;

double at(const Bytes& w, std::size_t off) {
    return static_cast<std::int16_t>(w[off] | (w[off + 1] << 8));
}

// The output windows of `n` successive samples of a still, noisy chip, by sample.
std::map<std::int64_t, Bytes> sampled(std::uint64_t seed, Mode mode, int n) {
    VirtualChip chip(ChipTiming{}, MotionParams::held(20, -35, 120));
    chip.setNoise(true);
    chip.setNoiseSeed(seed);
    put(chip, r::UNIT_SEL, {0x00});  // the Windows convention, as the library sets it
    setMode(chip, mode);
    std::map<std::int64_t, Bytes> out;
    auto last = chip.sampleCounter();
    while (static_cast<int>(out.size()) < n) {
        const auto k = chip.sampleCounter();
        if (k == last) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        last = k;
        Bytes w = get(chip, r::ACC_DATA, r::WINDOW_LEN);
        if (chip.sampleCounter() == k)  // the whole read within one sample
            out[k] = std::move(w);
    }
    return out;
}

std::vector<Bytes> samples(std::uint64_t seed, Mode mode, int n) {
    std::vector<Bytes> out;
    for (auto& [k, w] : sampled(seed, mode, n))
        out.push_back(std::move(w));
    return out;
}

// Standard deviation of the value at `off` over the samples.
double spread(const std::vector<Bytes>& ws, std::size_t off) {
    double sum = 0, sq = 0;
    for (const auto& w : ws) {
        sum += at(w, off);
        sq += at(w, off) * at(w, off);
    }
    const double n = static_cast<double>(ws.size());
    return std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
}

TEST(Noise, RawAxesCarryAFewLsbAtTheDatasheetDensities) {
    const auto ws = samples(1, Mode::AMG, 150);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // 150 µg/√Hz over 62.5 Hz (the power-on filter): 1.2 mg, 1.2 LSB of 0.01 m/s².
        EXPECT_GT(spread(ws, 0 + 2 * axis), 0.6) << axis;
        EXPECT_LT(spread(ws, 0 + 2 * axis), 1.9) << axis;
        // 0.4 µT rms at 16 LSB/µT.
        EXPECT_GT(spread(ws, 6 + 2 * axis), 4.0) << axis;
        EXPECT_LT(spread(ws, 6 + 2 * axis), 9.0) << axis;
        // 0.014 °/s/√Hz over 32 Hz (the power-on filter): 0.079 °/s, 1.3 LSB.
        EXPECT_GT(spread(ws, 12 + 2 * axis), 0.7) << axis;
        EXPECT_LT(spread(ws, 12 + 2 * axis), 2.5) << axis;
    }
}

TEST(Noise, FusionPassesOnAConsistentWander) {
    const auto ws = samples(2, Mode::NDOF, 120);
    std::set<Bytes> distinct(ws.begin(), ws.end());
    EXPECT_GT(distinct.size(), ws.size() * 9 / 10) << "a still chip's samples differ";
    for (const auto& w : ws) {
        const Quat q{at(w, 24) / 16384, at(w, 26) / 16384, at(w, 28) / 16384, at(w, 30) / 16384};
        EXPECT_NEAR(std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z), 1.0, 3.0 / 16384);
        double g2 = 0;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double acc = at(w, 0 + 2 * axis), lin = at(w, 32 + 2 * axis),
                         grav = at(w, 38 + 2 * axis);
            EXPECT_NEAR(acc, lin + grav, 1.0) << "accel = linear + gravity, within rounding";
            EXPECT_LT(std::abs(lin), 8.0) << "a still chip's linear acceleration is its noise";
            g2 += grav * grav;
        }
        EXPECT_NEAR(std::sqrt(g2), 980.665, 1.5) << "gravity stays 1 g";
        // The Euler angles are the quaternion's.
        const auto e = toEuler(q);
        EXPECT_NEAR(at(w, 18) / 16, e[0] >= 359.97 ? e[0] - 360 : e[0], 0.07);
        EXPECT_NEAR(at(w, 20) / 16, e[1], 0.07);
        EXPECT_NEAR(at(w, 22) / 16, e[2], 0.07);
    }
    EXPECT_GT(spread(ws, 18), 0.0) << "the heading wanders";
    EXPECT_LT(spread(ws, 18), 1.5) << "by hundredths of a degree";
}

TEST(Noise, OneSampleReadsAlikeAndTheSeedRepeatsARun) {
    VirtualChip chip(ChipTiming{}, MotionParams::still());
    chip.setNoise(true);
    setMode(chip, Mode::NDOF);
    // Suspended, the outputs keep one sample: its reads agree.
    put(chip, r::PWR_MODE, {r::POWER_SUSPEND});
    const Bytes held = get(chip, r::ACC_DATA, r::WINDOW_LEN);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(get(chip, r::ACC_DATA, r::WINDOW_LEN), held);

    // The same sample of the same seed reads alike in another run; another
    // seed gives another sample.
    const auto a = sampled(7, Mode::NDOF, 20);
    const auto b = sampled(7, Mode::NDOF, 20);
    const auto c = sampled(8, Mode::NDOF, 20);
    int same = 0, compared = 0;
    for (const auto& [k, w] : a) {
        if (b.count(k)) {
            EXPECT_EQ(b.at(k), w) << "sample " << k;
            ++same;
        }
        if (c.count(k)) {
            EXPECT_NE(c.at(k), w) << "sample " << k;
            ++compared;
        }
    }
    EXPECT_GT(same, 0);
    EXPECT_GT(compared, 0);
}

}  // namespace
