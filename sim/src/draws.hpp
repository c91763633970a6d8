// SPDX-License-Identifier: MIT
// A seeded sequence of pseudo-random numbers (splitmix64): the same seed
// gives the same draws on every platform, so that a run of the chip repeats.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace navletsim {

class Draws {
public:
    explicit Draws(std::uint64_t seed = 0) noexcept : state_(seed) {}

    void reseed(std::uint64_t seed) noexcept {
        state_ = seed;
        spare_ = false;
    }

    std::uint64_t next() noexcept {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    /// Uniform in [0, 1).
    double uniform() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    /// Uniform in [0, n); 0 when n is 0.
    std::uint64_t below(std::uint64_t n) noexcept { return n == 0 ? 0 : next() % n; }

    /// Standard normal (Box-Muller, the second value kept for the next call).
    double normal() noexcept {
        if (spare_) {
            spare_ = false;
            return spareValue_;
        }
        double u = uniform();
        while (u <= 0)
            u = uniform();
        const double v = uniform();
        const double r = std::sqrt(-2 * std::log(u));
        spareValue_ = r * std::sin(2 * std::numbers::pi * v);
        spare_ = true;
        return r * std::cos(2 * std::numbers::pi * v);
    }

private:
    std::uint64_t state_;
    bool spare_ = false;
    double spareValue_ = 0;
};

}  // namespace navletsim
