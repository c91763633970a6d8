// SPDX-License-Identifier: MIT
#include "motion_events.hpp"

#include <cmath>

#include "sensor_settings.hpp"

namespace navletsim::events {

namespace {

using namespace chipreg;

// Turns a stream of samples into single events. Each condition has a counter of samples in a row,
// and count() reports only the sample that completes the run. Slopes compare a sample with the one
// before, so samples must come in time order. Settings are read from page 1 at every call and
// apply from that sample on, without clearing runs under way.
constexpr unsigned BIT_GYR_AM = INT_GYR_ANY_MOTION;
constexpr unsigned BIT_GYR_HR = INT_GYR_HIGH_RATE;
constexpr unsigned BIT_ACC_HG = INT_ACC_HIGH_G;
constexpr unsigned BIT_ACC_AM = INT_ACC_ANY_MOTION;
constexpr unsigned BIT_ACC_NM = INT_ACC_NO_MOTION;

double at(const Vec3& v, int i) noexcept {
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// Any-/no-motion threshold step in mg; high-g's is twice as large.
double slopeLsbMg(const Page1& p1) noexcept {
    // The low two bits choose the range and each step doubles the unit: 3.90625 mg at 0, 31.25 mg
    // at 3.
    return 1000.0 / 256 * (1u << (p1[P1_ACC_CONFIG] & 0x03));
}

double gyroRange(const Page1& p1) noexcept {
    return sensors::gyroRangeDps(p1);
}

// True when some axis of `axes` (bits X, Y, Z) passes `test`.
template <typename Test>
bool anyAxis(unsigned axes, Test test) noexcept {
    for (int i = 0; i < 3; ++i) {
        if ((axes & (1u << i)) && test(i))
            return true;
    }
    return false;
}

// Counts a condition's samples in a row; true on the one that makes `needed`.
bool count(unsigned& run, bool holds, unsigned needed) noexcept {
    run = holds ? run + 1 : 0;
    // Equality, not at least, makes the event single: with 3 needed, a run of 5 is reported at its
    // third sample only.
    return holds && run == needed;
}

unsigned samplesFor(double ms, double periodMs) noexcept {
    // Rounds up so the full duration is covered; the small subtraction keeps 20 ms at 10 ms from
    // becoming 3 samples through rounding.
    const double n = std::ceil(ms / periodMs - 1e-9);
    return n < 1 ? 1u : static_cast<unsigned>(n);
}

// Three stretches with growing steps: codes 0 to 15 give 1 to 16 s, 16 to 31 give 20 to 80 s, and
// 32 to 63 give 88 to 336 s.
unsigned noMotionSeconds(unsigned code) noexcept {
    if (code < 16)
        return code + 1;
    if (code < 32)
        return 20 + 4 * (code - 16);
    return 88 + 8 * (code - 32);
}

}  // namespace

void Detector::reset() noexcept {
    *this = Detector{};
}

std::uint8_t Detector::sample(const MotionState& s, double periodMs, const Page1& p1, bool acc,
                              bool gyr) noexcept {
    const Vec3 accMg{s.accel.x / STANDARD_GRAVITY * 1000, s.accel.y / STANDARD_GRAVITY * 1000,
                     s.accel.z / STANDARD_GRAVITY * 1000};
    const Vec3 rate = s.gyroDps;
    const std::uint8_t enabled = p1[P1_INT_EN];
    const bool first = !havePrevious_;
    // Taken before the new sample overwrites them; otherwise every slope would be zero.
    const Vec3 prevAcc = prevAccMg_;
    const Vec3 prevGyr = prevGyr_;
    havePrevious_ = true;
    prevAccMg_ = accMg;
    prevGyr_ = rate;

    std::uint8_t raised = 0;
    const auto on = [&](unsigned bit) { return (enabled & (1u << bit)) != 0; };
    const auto raise = [&](unsigned bit) {
        raised = static_cast<std::uint8_t>(raised | 1u << bit);
    };

    const std::uint8_t accInt = p1[P1_ACC_INT_SETTINGS];
    // Bits 2 to 4 choose the axes for any-motion and no-motion, X lowest; high-g has its own in
    // bits 5 to 7.
    const unsigned slopeAxes = (accInt >> 2) & 0x07;
    const auto accSlope = [&](int i) { return std::fabs(at(accMg, i) - at(prevAcc, i)); };

    // The first sample has no predecessor, so its slope means nothing and the run starts at the
    // next one.
    if (!acc || first || !on(BIT_ACC_AM)) {
        anyMotion_ = 0;
    } else {
        const double threshold = p1[P1_ACC_AM_THRES] * slopeLsbMg(p1);
        const unsigned needed = (accInt & 0x03) + 1u;
        if (count(anyMotion_, anyAxis(slopeAxes, [&](int i) { return accSlope(i) > threshold; }),
                  needed))
            raise(BIT_ACC_AM);
    }

    if (!acc || first || !on(BIT_ACC_NM)) {
        noMotion_ = 0;
    } else {
        const double threshold = p1[P1_ACC_NM_THRES] * slopeLsbMg(p1);
        const std::uint8_t set = p1[P1_ACC_NM_SET];
        const unsigned code = (set >> 1) & 0x3F;
        const bool moving = anyAxis(slopeAxes, [&](int i) { return accSlope(i) > threshold; });
        // Bit 0 selects no-motion, a run of still samples lasting seconds; otherwise slow-motion
        // needs 1 to 4 moving samples. Both share one counter. With no axis chosen nothing counts
        // as moving, so no-motion holds.
        if (set & 0x01) {
            if (count(noMotion_, !moving, samplesFor(noMotionSeconds(code) * 1000.0, periodMs)))
                raise(BIT_ACC_NM);
        } else if (count(noMotion_, moving, (code & 0x03) + 1u)) {
            raise(BIT_ACC_NM);
        }
    }

    // The first sample counts here, since high-g looks at the value itself and not at a slope.
    if (!acc || !on(BIT_ACC_HG)) {
        highG_ = 0;
    } else {
        const double threshold = p1[P1_ACC_HG_THRES] * slopeLsbMg(p1) * 2;
        // A register value of 15 means 32 ms, which takes 4 samples at 10 ms.
        const unsigned needed = samplesFor((p1[P1_ACC_HG_DURATION] + 1) * 2.0, periodMs);
        const unsigned axes = (accInt >> 5) & 0x07;
        if (count(highG_, anyAxis(axes, [&](int i) { return std::fabs(at(accMg, i)) > threshold; }),
                  needed))
            raise(BIT_ACC_HG);
    }

    const std::uint8_t gyrInt = p1[P1_GYR_INT_SETTING];
    if (!gyr || first || !on(BIT_GYR_AM)) {
        gyrAny_ = 0;
    } else {
        // The step scales with the range: 1 °/s at 2000 °/s, 0.25 °/s at 500 °/s.
        const double threshold = (p1[P1_GYR_AM_THRES] & 0x7F) * gyroRange(p1) / 2000;
        // Counted in groups of four samples, so the setting gives 4, 8, 12 or 16.
        const unsigned needed = ((p1[P1_GYR_AM_SET] & 0x03) + 1u) * 4;
        const bool slope = anyAxis(gyrInt & 0x07u, [&](int i) {
            return std::fabs(at(rate, i) - at(prevGyr, i)) > threshold;
        });
        if (count(gyrAny_, slope, needed))
            raise(BIT_GYR_AM);
    }

    if (!gyr || !on(BIT_GYR_HR)) {
        highRate_.fill(0);
    } else {
        const unsigned axes = (gyrInt >> 3) & 0x07;
        for (int i = 0; i < 3; ++i) {
            // Each axis has two registers side by side, the threshold and then the duration.
            const auto r = static_cast<std::uint8_t>(P1_GYR_HR_X_SET + 2 * i);
            const double threshold = (p1[r] & 0x1F) * gyroRange(p1) / 32;
            const unsigned needed = samplesFor((p1[r + 1] + 1) * 2.5, periodMs);
            // Each axis keeps its own run, so a fast rate that moves from one axis to another does
            // not add up to one duration.
            const bool above = (axes & (1u << i)) && std::fabs(at(rate, i)) > threshold;
            if (count(highRate_[static_cast<std::size_t>(i)], above, needed))
                raise(BIT_GYR_HR);
        }
    }
    return raised;
}

}  // namespace navletsim::events
