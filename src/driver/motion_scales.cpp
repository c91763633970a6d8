// SPDX-License-Identifier: MIT
#include "driver/motion_scales.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace navletlib::motion {

namespace {

// Any-/no-motion threshold LSB at ±2 g; doubled with each wider range, and
// doubled again for high-g.
constexpr double ACC_SLOPE_LSB_2G_MG = 1000.0 / 256;
// Indexed by the range code, so the order matters: code 0 is 2000 dps and code 4 is 125 dps.
constexpr std::array<double, 5> GYR_RANGE_DPS{2000, 1000, 500, 250, 125};
constexpr double GYR_HR_STEPS = 32;      // high-rate threshold LSB: range / 32
constexpr double GYR_AM_STEPS = 2000;    // any-motion threshold LSB: range / 2000
constexpr double HG_DURATION_MS = 2;     // (code + 1) × 2 ms
constexpr double HR_DURATION_MS = 2.5;   // (code + 1) × 2.5 ms
// Stored as samples - 1, so 1 to 4 samples become codes 0 to 3.
constexpr std::uint8_t MAX_SAMPLES = 4;  // any-motion and slow-motion durations

// %g keeps six significant digits, so a limit of 996.09375 appears as 996.094 in a message; even
// the longest double fits the buffer.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Being noreturn lets noMotionCode end in a call to it without a return value.
[[noreturn]] void refuse(const char* field, double value, const char* unit,
                         const std::string& allowed) {
    throw std::invalid_argument(std::string(field) + " " + number(value) + unit +
                                " is out of range (" + allowed + ")");
}

// Each range code doubles the step: code 2 gives 3.90625 × 4 = 15.625 mg, or 31.25 mg for high-g.
double accelLsb(AccelRange range, bool highG) noexcept {
    const auto code = static_cast<unsigned>(range) & reg::ACC_RANGE.mask;
    return ACC_SLOPE_LSB_2G_MG * (1u << code) * (highG ? 2 : 1);
}

// A code read from the chip can lie beyond the five table entries; it is then taken as 2000 dps
// instead of indexing past the end.
double gyroRange(GyroRange range) noexcept {
    const auto code = static_cast<std::size_t>(range);
    return code < GYR_RANGE_DPS.size() ? GYR_RANGE_DPS[code] : GYR_RANGE_DPS[0];
}

AccelRange accelRangeOf(const Page1Block& b) noexcept {
    return static_cast<AccelRange>(b[reg::ACC_CONFIG - BLOCK_FIRST] & reg::ACC_RANGE.mask);
}

GyroRange gyroRangeOf(const Page1Block& b) noexcept {
    return static_cast<GyroRange>(b[reg::GYR_CONFIG_0 - BLOCK_FIRST] & reg::GYR_RANGE.mask);
}

/// The code nearest to `value` in steps of `lsb`, 0 to `last`.
std::uint8_t thresholdCode(const char* field, double value, const char* unit, double lsb,
                           unsigned last) {
    // Rounding means a setting may read back slightly changed: 100 mg at 3.90625 mg per step is
    // 25.6, stored as 26 and decoded as 101.5625 mg.
    const double code = std::round(value / lsb);
    // NaN passes both comparisons, hence the isfinite test. A small negative value would round to
    // zero, so the value itself is checked for its sign. The upper limit applies after rounding:
    // with the same step, 998 mg still becomes 255, while 999 mg becomes 256 and is refused.
    if (!std::isfinite(value) || value < 0 || code > last) {
        refuse(field, value, unit, "0 to " + number(last * lsb) + unit + " at this range");
    }
    return static_cast<std::uint8_t>(code);
}

/// The code of a duration of (code + 1) × `step` ms, 0 to 255.
std::uint8_t durationCode(const char* field, double ms, double step) {
    // With a 2 ms step, 10 ms gives 5 - 1 = code 4. A duration under half a step rounds to 0,
    // gives -1 and is refused, while 1 ms rounds up to code 0.
    const double code = std::round(ms / step) - 1;
    if (!std::isfinite(ms) || code < 0 || code > 255) {
        refuse(field, ms, " ms", number(step) + " to " + number(256 * step) + " ms");
    }
    return static_cast<std::uint8_t>(code);
}

std::uint8_t samplesCode(const char* field, unsigned samples) {
    if (samples < 1 || samples > MAX_SAMPLES) {
        refuse(field, samples, " samples", "1 to 4 samples");
    }
    return static_cast<std::uint8_t>(samples - 1);
}

// Three linear pieces with growing steps: codes 0 to 15 give 1 to 16 s, 16 to 31 give 20 to 80 s,
// and 32 to 63 give 88 to 336 s.
unsigned noMotionSeconds(unsigned code) noexcept {
    if (code < 16) {
        return code + 1;
    }
    if (code < 32) {
        return 20 + 4 * (code - 16);
    }
    return 88 + 8 * (code - 32);
}

// Inverts noMotionSeconds by searching it, so the two cannot disagree. Only exact matches count:
// 24 s finds code 17, but 18 s is refused rather than rounded.
std::uint8_t noMotionCode(unsigned seconds) {
    for (unsigned code = 0; code <= reg::NM_DURATION.last; ++code) {
        if (noMotionSeconds(code) == seconds) {
            return static_cast<std::uint8_t>(code);
        }
    }
    refuse("no-motion duration", seconds, " s",
           "1 to 16 s, 20 to 80 s in steps of 4, 88 to 336 s in steps of 8");
}

// Bits are relative to the field, x lowest, and place shifts them into position; x and z together
// give 5. axesOf is the inverse.
std::uint8_t axesBits(const MotionAxes& a) noexcept {
    return static_cast<std::uint8_t>((a.x ? 1 : 0) | (a.y ? 2 : 0) | (a.z ? 4 : 0));
}

MotionAxes axesOf(std::uint8_t bits) noexcept {
    return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

// The field's mask is unshifted. Bits outside the field keep their old value, and code bits too
// large for it are dropped silently, so callers check the range first. With mask 0x07 and shift 2,
// placing code 1 in 0xFF gives 0xE7.
std::uint8_t place(reg::Field f, std::uint8_t old, unsigned code) noexcept {
    const auto mask = static_cast<std::uint8_t>(f.mask << f.shift);
    return static_cast<std::uint8_t>((old & ~mask) | ((code << f.shift) & mask));
}

std::uint8_t field(reg::Field f, std::uint8_t value) noexcept {
    return static_cast<std::uint8_t>((value >> f.shift) & f.mask);
}

// Takes a register address, not an offset; it must lie within the block, as nothing checks it.
std::uint8_t at(const Page1Block& b, std::uint8_t r) noexcept {
    return b[r - BLOCK_FIRST];
}

}  // namespace

// Conversions that can throw come before the first set, so a refused configuration leaves the
// settings untouched. The other encode overloads keep the same order.
void encode(const AnyMotionConfig& c, Ranges r, MotionSettings& into) {
    const std::uint8_t threshold =
        thresholdCode("any-motion threshold", c.threshold_mg, " mg", accelLsb(r.acc, false), 255);
    const std::uint8_t duration = samplesCode("any-motion duration", c.duration_samples);
    // This register also holds the high-g axes, so it starts from the recorded value and only the
    // any-motion fields are replaced.
    std::uint8_t settings = into.get(reg::ACC_INT_SETTINGS);
    settings = place(reg::AM_DURATION, settings, duration);
    // Any-motion and no-motion share one axes field: whichever is configured last decides the axes
    // for both.
    settings = place(reg::AM_NM_AXES, settings, axesBits(c.axes));
    into.set(reg::ACC_AM_THRES, threshold);
    into.set(reg::ACC_INT_SETTINGS, settings);
}

void encode(const NoMotionConfig& c, Ranges r, MotionSettings& into) {
    const std::uint8_t threshold =
        thresholdCode("no-motion threshold", c.threshold_mg, " mg", accelLsb(r.acc, false), 255);
    if (c.kind != NoMotionKind::NoMotion && c.kind != NoMotionKind::SlowMotion) {
        refuse("no-motion kind", static_cast<double>(c.kind), "", "0 or 1");
    }
    const bool noMotion = c.kind == NoMotionKind::NoMotion;
    // The duration's unit depends on the kind: seconds for no-motion, samples for slow-motion.
    const std::uint8_t duration =
        noMotion ? noMotionCode(c.duration) : samplesCode("slow-motion duration", c.duration);
    // Built from zero, so the whole register is replaced, unlike the shared interrupt settings.
    std::uint8_t set = place(reg::NM_KIND, 0, noMotion ? 1 : 0);
    set = place(reg::NM_DURATION, set, duration);
    into.set(reg::ACC_NM_THRES, threshold);
    into.set(reg::ACC_NM_SET, set);
    into.set(reg::ACC_INT_SETTINGS,
             place(reg::AM_NM_AXES, into.get(reg::ACC_INT_SETTINGS), axesBits(c.axes)));
}

void encode(const HighGConfig& c, Ranges r, MotionSettings& into) {
    const std::uint8_t threshold =
        thresholdCode("high-g threshold", c.threshold_mg, " mg", accelLsb(r.acc, true), 255);
    const std::uint8_t duration = durationCode("high-g duration", c.duration_ms, HG_DURATION_MS);
    into.set(reg::ACC_HG_THRES, threshold);
    into.set(reg::ACC_HG_DURATION, duration);
    into.set(reg::ACC_INT_SETTINGS,
             place(reg::HG_AXES, into.get(reg::ACC_INT_SETTINGS), axesBits(c.axes)));
}

void encode(const GyroAnyMotionConfig& c, Ranges r, MotionSettings& into) {
    const std::uint8_t threshold =
        thresholdCode("gyroscope any-motion threshold", c.threshold_dps, " dps",
                      gyroRange(r.gyr) / GYR_AM_STEPS, reg::GYR_AM_THRES_CODE.last);
    // The lower bound is needed as well because 0 is also a multiple of 4.
    if (c.slope_samples % 4 != 0 || c.slope_samples < 4 || c.slope_samples > 16) {
        refuse("gyroscope any-motion slope samples", c.slope_samples, "", "4, 8, 12 or 16");
    }
    unsigned awake = 0;
    // Finds the power of two: 32 samples match 8 << 2, so awake is 2. Without a match the loop
    // stops one past the last code, which the next check refuses.
    while (awake <= reg::GYR_AM_AWAKE.last && (8u << awake) != c.awake_samples) {
        ++awake;
    }
    if (awake > reg::GYR_AM_AWAKE.last) {
        refuse("gyroscope any-motion awake samples", c.awake_samples, "", "8, 16, 32 or 64");
    }
    // 12 slope samples give 12 / 4 - 1 = code 2.
    std::uint8_t set = place(reg::GYR_AM_SLOPE, 0, c.slope_samples / 4u - 1);
    set = place(reg::GYR_AM_AWAKE, set, awake);
    into.set(reg::GYR_AM_THRES, threshold);
    into.set(reg::GYR_AM_SET, set);
    into.set(reg::GYR_INT_SETTING,
             place(reg::GYR_AM_AXES, into.get(reg::GYR_INT_SETTING), axesBits(c.axes)));
}

void encode(const GyroHighRateConfig& c, Ranges r, MotionSettings& into) {
    const double lsb = gyroRange(r.gyr) / GYR_HR_STEPS;
    const std::array<const GyroHighRateAxis*, 3> axes{&c.x, &c.y, &c.z};
    const std::array<const char*, 3> thresholdNames{
        "high-rate x threshold", "high-rate y threshold", "high-rate z threshold"};
    const std::array<const char*, 3> durationNames{"high-rate x duration", "high-rate y duration",
                                                   "high-rate z duration"};
    // The codes of the three axes are gathered first, so a bad z value cannot leave x and y
    // already recorded.
    std::array<std::uint8_t, 6> codes{};
    for (std::size_t i = 0; i < axes.size(); ++i) {
        // Threshold and duration alternate in register order, so index 3 is the y duration,
        // written to GYR_HR_X_SET + 3.
        codes[2 * i] = thresholdCode(thresholdNames[i], axes[i]->threshold_dps, " dps", lsb,
                                     reg::GYR_HR_THRES.last);
        codes[2 * i + 1] = durationCode(durationNames[i], axes[i]->duration_ms, HR_DURATION_MS);
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        into.set(static_cast<std::uint8_t>(reg::GYR_HR_X_SET + i), codes[i]);
    }
    into.set(reg::GYR_INT_SETTING,
             place(reg::GYR_HR_AXES, into.get(reg::GYR_INT_SETTING), axesBits(c.axes)));
}

// The scale comes from the range in the same block, so threshold and range belong to one read. The
// result is the stored step, not necessarily the exact value once set.
AnyMotionConfig decodeAnyMotion(const Page1Block& b) noexcept {
    const std::uint8_t settings = at(b, reg::ACC_INT_SETTINGS);
    return {at(b, reg::ACC_AM_THRES) * accelLsb(accelRangeOf(b), false),
            static_cast<std::uint8_t>(field(reg::AM_DURATION, settings) + 1),
            axesOf(field(reg::AM_NM_AXES, settings))};
}

NoMotionConfig decodeNoMotion(const Page1Block& b) noexcept {
    const std::uint8_t set = at(b, reg::ACC_NM_SET);
    const bool noMotion = field(reg::NM_KIND, set) != 0;
    // For slow-motion only the low two bits count: code 5 masks to 1, meaning 2 samples. For
    // no-motion the same code means 6 s.
    const unsigned code = field(reg::NM_DURATION, set);
    return {noMotion ? NoMotionKind::NoMotion : NoMotionKind::SlowMotion,
            at(b, reg::ACC_NM_THRES) * accelLsb(accelRangeOf(b), false),
            static_cast<std::uint16_t>(noMotion ? noMotionSeconds(code) : (code & 0x03) + 1),
            axesOf(field(reg::AM_NM_AXES, at(b, reg::ACC_INT_SETTINGS)))};
}

HighGConfig decodeHighG(const Page1Block& b) noexcept {
    return {at(b, reg::ACC_HG_THRES) * accelLsb(accelRangeOf(b), true),
            (at(b, reg::ACC_HG_DURATION) + 1) * HG_DURATION_MS,
            axesOf(field(reg::HG_AXES, at(b, reg::ACC_INT_SETTINGS)))};
}

GyroAnyMotionConfig decodeGyroAnyMotion(const Page1Block& b) noexcept {
    const std::uint8_t set = at(b, reg::GYR_AM_SET);
    // The stored code is scaled by range / 2000: code 40 at 250 dps is 5 dps.
    return {field(reg::GYR_AM_THRES_CODE, at(b, reg::GYR_AM_THRES)) * gyroRange(gyroRangeOf(b)) /
                GYR_AM_STEPS,
            static_cast<std::uint8_t>((field(reg::GYR_AM_SLOPE, set) + 1) * 4),
            static_cast<std::uint8_t>(8u << field(reg::GYR_AM_AWAKE, set)),
            axesOf(field(reg::GYR_AM_AXES, at(b, reg::GYR_INT_SETTING)))};
}

GyroHighRateConfig decodeGyroHighRate(const Page1Block& b) noexcept {
    const double lsb = gyroRange(gyroRangeOf(b)) / GYR_HR_STEPS;
    // Decodes the register pair starting at the given address: threshold first, then duration. The
    // duration uses its whole byte, so 255 means 256 × 2.5 = 640 ms.
    const auto axis = [&](std::uint8_t first) {
        return GyroHighRateAxis{field(reg::GYR_HR_THRES, at(b, first)) * lsb,
                                (at(b, static_cast<std::uint8_t>(first + 1)) + 1) * HR_DURATION_MS};
    };
    return {axis(reg::GYR_HR_X_SET), axis(reg::GYR_HR_X_SET + 2), axis(reg::GYR_HR_X_SET + 4),
            axesOf(field(reg::GYR_HR_AXES, at(b, reg::GYR_INT_SETTING)))};
}

}  // namespace navletlib::motion
