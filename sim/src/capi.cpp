// SPDX-License-Identifier: MIT
#include <algorithm>
#include <chrono>
#include <new>
#include <optional>

#include "capi_internal.hpp"

using namespace navletsim;
using std::chrono::milliseconds;

namespace {

// Runs f on the chip; -1 for a null handle or an exception.
template <class F>
int with(navletsim_chip* c, F&& f) noexcept {
    // The empty shared pointer is checked as well as the null handle, so f can count on a live
    // chip. Checks made by the callers themselves also return -1, so a C caller cannot tell a bad
    // handle from a bad argument.
    if (c == nullptr || !c->chip)
        return -1;
    try {
        f(*c->chip);
        return 0;
    } catch (...) {
        // An exception must not unwind into C code, and this function is noexcept, so one that
        // escaped would end the process.
        return -1;
    }
}

// Builds the C++ fault from the plain C struct, whose fields can hold numbers the C++ types
// cannot. Out-of-range values are clamped, or leave the field at the default that Fault gives it;
// none is reported back to the caller.
Fault toFault(const navletsim_fault& f) {
    Fault out;
    // Clamping comes before the cast so that the enum gets a value in its range: a kind of -3
    // becomes 0, and one past the last becomes Freeze.
    out.kind = static_cast<FaultKind>(std::clamp(f.kind, 0, static_cast<int>(FaultKind::Freeze)));
    out.count = f.count;
    out.match = static_cast<Match>(std::clamp(f.match, 0, 2));
    // A register outside 0 to 0xFF, such as the -1 set by navletsim_fault_init, leaves out.reg as
    // Fault constructed it. The bus and byte fields below work the same way.
    if (f.reg >= 0 && f.reg <= 0xFF)
        out.reg = static_cast<std::uint8_t>(f.reg);
    if (f.bus >= 0 && f.bus <= 2)
        out.bus = static_cast<Bus>(f.bus);
    out.errnoValue = f.errno_value;
    // Keeps the low eight bits only: 0x1FF arrives as 0xFF.
    out.status = static_cast<std::uint8_t>(f.status);
    out.delay = milliseconds(std::max(f.delay_ms, 0));
    // Limits the rate to 0 to 1: 1.5 gives 1.0 and -0.2 gives 0.0. NaN fails both comparisons and
    // so ends as 0.0, where std::clamp would have let it through.
    out.rate = f.rate >= 0 && f.rate <= 1 ? f.rate : (f.rate > 1 ? 1.0 : 0.0);
    out.skip = std::max(f.skip, 0);
    if (f.byte >= 0)
        out.byte = static_cast<std::size_t>(f.byte);
    return out;
}

}  // namespace

extern "C" {

navletsim_chip* navletsim_chip_create(void) {
    try {
        // The handle is a small heap object with a share in the chip, so that a UART responder can
        // be given a share of its own.
        return new navletsim_chip{std::make_shared<VirtualChip>()};
    } catch (...) {
        return nullptr;
    }
}

void navletsim_chip_destroy(navletsim_chip* chip) {
    // Gives up this handle's share only; the chip itself lives on while another shared pointer
    // holds it. Deleting null does nothing.
    delete chip;
}

int navletsim_chip_set_id(navletsim_chip* c, uint8_t id) {
    return with(c, [&](VirtualChip& v) { v.setChipId(id); });
}

int navletsim_chip_set_boot_time_ms(navletsim_chip* c, unsigned ms) {
    return with(c, [&](VirtualChip& v) { v.setBootTime(milliseconds(ms)); });
}

int navletsim_chip_set_mode_switch_ms(navletsim_chip* c, unsigned toConfig, unsigned fromConfig) {
    return with(c, [&](VirtualChip& v) {
        v.setModeSwitchTimes(milliseconds(toConfig), milliseconds(fromConfig));
    });
}

int navletsim_chip_brown_out(navletsim_chip* c) {
    return with(c, [](VirtualChip& v) { v.brownOut(); });
}

int navletsim_chip_restart(navletsim_chip* c) {
    return with(c, [](VirtualChip& v) { v.restart(); });
}

int navletsim_chip_set_never_boots(navletsim_chip* c, int never) {
    return with(c, [&](VirtualChip& v) { v.setNeverBoots(never != 0); });
}

int navletsim_chip_set_silent(navletsim_chip* c, int silent) {
    return with(c, [&](VirtualChip& v) { v.setSilent(silent != 0); });
}

int navletsim_chip_set_scenario(navletsim_chip* c, int scenario, double rateDps) {
    // Tested before the chip is touched, because the default case below would otherwise turn an
    // unknown number into the still scenario.
    if (scenario < NAVLETSIM_STILL || scenario > NAVLETSIM_CALIBRATION_DANCE)
        return -1;
    return with(c, [&](VirtualChip& v) {
        switch (scenario) {
            case NAVLETSIM_TURNING:
                v.setMotion(MotionParams::turning(rateDps));
                break;
            case NAVLETSIM_TUMBLING:
                v.setMotion(MotionParams::tumbling(rateDps));
                break;
            case NAVLETSIM_MANUAL:
                v.setMotion(MotionParams::manual());
                break;
            case NAVLETSIM_CALIBRATION_DANCE:
                // For the dance, rateDps carries the pace instead of a turn rate. Zero, negative
                // and NaN values fail the comparison and become 1; at a pace of 1 second a step,
                // one round takes 6 * (1.25 + 0.5) + 2 = 12.5 seconds.
                v.setMotion(MotionParams::calibrationDance(rateDps > 0 ? rateDps : 1));
                break;
            default:
                v.setMotion(MotionParams::still());
                break;
        }
    });
}

int navletsim_chip_hold_orientation(navletsim_chip* c, double rollDeg, double pitchDeg,
                                    double headingDeg) {
    // Angles that cannot be held are turned away here, so the chip keeps the motion it had.
    if (!navletsim::canHold(rollDeg, pitchDeg, headingDeg))
        return -1;
    return with(
        c, [&](VirtualChip& v) { v.setMotion(MotionParams::held(rollDeg, pitchDeg, headingDeg)); });
}

int navletsim_chip_set_calibration_levels(navletsim_chip* c, int sys, int gyro, int accel,
                                          int mag) {
    return with(c, [&](VirtualChip& v) { v.setCalibrationLevels(sys, gyro, accel, mag); });
}

int navletsim_chip_set_calibration_ramp_ms(navletsim_chip* c, unsigned stepMs) {
    return with(c, [&](VirtualChip& v) { v.setCalibrationRamp(milliseconds(stepMs)); });
}

int navletsim_chip_set_calibration_model(navletsim_chip* c, int model, unsigned stepMs) {
    // Unknown models are refused, since the conditional below would take anything but the ramp for
    // the motion model. The step is passed on for both models.
    if (model != NAVLETSIM_CALIBRATION_MOTION && model != NAVLETSIM_CALIBRATION_RAMP)
        return -1;
    return with(c, [&](VirtualChip& v) {
        v.setCalibrationModel(
            model == NAVLETSIM_CALIBRATION_RAMP ? CalibrationModel::Ramp : CalibrationModel::Motion,
            milliseconds(stepMs));
    });
}

int navletsim_chip_set_output_override(navletsim_chip* c, uint8_t reg, const uint8_t* bytes,
                                       size_t len) {
    // Null with a length of 0 is let through and gives an empty range; null with a length would be
    // read from.
    if (bytes == nullptr && len > 0)
        return -1;
    return with(c, [&](VirtualChip& v) { v.setOutputOverride(reg, {bytes, bytes + len}); });
}

int navletsim_chip_clear_output_overrides(navletsim_chip* c) {
    return with(c, [](VirtualChip& v) { v.clearOutputOverrides(); });
}

// Has three answers: 1 for produced, 0 for not produced, -1 when the question could not be asked.
// Unlike the override above, null bytes are refused even with a length of 0.
int navletsim_chip_was_produced(navletsim_chip* c, uint8_t reg, const uint8_t* bytes, size_t len) {
    if (bytes == nullptr)
        return -1;
    bool produced = false;
    if (with(c, [&](VirtualChip& v) { produced = v.wasProduced(reg, bytes, len); }) != 0)
        return -1;
    return produced ? 1 : 0;
}

// Gives the caller a complete struct to adjust. The -1 in reg and byte makes toFault leave those
// two at their C++ defaults, and the rate of 1.0 passes through it unchanged.
void navletsim_fault_init(navletsim_fault* f) {
    if (f == nullptr)
        return;
    *f = navletsim_fault{
        NAVLETSIM_FAULT_FAIL, 1, NAVLETSIM_MATCH_ANY, -1, NAVLETSIM_BUS_ANY, 5, 0, 0, 1.0, 0, -1};
}

int navletsim_chip_inject_fault(navletsim_chip* c, const navletsim_fault* f) {
    if (f == nullptr)
        return -1;
    // The struct is converted during the call, so the caller may reuse or free it afterwards.
    return with(c, [&](VirtualChip& v) { v.injectFault(toFault(*f)); });
}

int navletsim_chip_fail_for_ms(navletsim_chip* c, const navletsim_fault* f, unsigned ms) {
    if (f == nullptr)
        return -1;
    return with(c, [&](VirtualChip& v) { v.failFor(milliseconds(ms), toFault(*f)); });
}

int navletsim_chip_clear_faults(navletsim_chip* c) {
    return with(c, [](VirtualChip& v) { v.clearFaults(); });
}

int navletsim_chip_set_noise(navletsim_chip* c, int on) {
    return with(c, [&](VirtualChip& v) { v.setNoise(on != 0); });
}

int navletsim_chip_set_noise_seed(navletsim_chip* c, uint64_t seed) {
    return with(c, [&](VirtualChip& v) { v.setNoiseSeed(seed); });
}

int navletsim_chip_set_fault_seed(navletsim_chip* c, uint64_t seed) {
    return with(c, [&](VirtualChip& v) { v.setFaultSeed(seed); });
}

int navletsim_chip_freeze_outputs(navletsim_chip* c) {
    return with(c, [](VirtualChip& v) { v.freezeOutputs(); });
}

int navletsim_chip_outputs_frozen(navletsim_chip* c) {
    bool frozen = false;
    // The result of with is checked because frozen starts as false: without the check a null
    // handle would read as "not frozen".
    if (with(c, [&](VirtualChip& v) { frozen = v.outputsFrozen(); }) != 0)
        return -1;
    return frozen ? 1 : 0;
}

int navletsim_chip_set_self_test_failures(navletsim_chip* c, uint8_t mask) {
    return with(c, [&](VirtualChip& v) { v.setSelfTestFailures(mask); });
}

int navletsim_chip_set_system_error(navletsim_chip* c, uint8_t code) {
    return with(c, [&](VirtualChip& v) { v.setSystemError(code); });
}

// An array parameter in C is only a pointer, so the size is not enforced: the caller must provide
// room for the whole identifier, 16 bytes.
int navletsim_chip_unique_id(navletsim_chip* c, uint8_t out[16]) {
    if (out == nullptr)
        return -1;
    return with(c, [&](VirtualChip& v) {
        const auto id = v.uniqueId();
        std::copy(id.begin(), id.end(), out);
    });
}

int navletsim_chip_peek(navletsim_chip* c, uint8_t page, uint8_t reg) {
    // The result of with can be ignored here: value is assigned only when the call succeeds, so a
    // null handle or an exception leaves the -1. Register values run from 0 to 255 and cannot be
    // mistaken for it. The other getters that start at -1 rely on the same pattern.
    int value = -1;
    with(c, [&](VirtualChip& v) { value = v.peek(page, reg); });
    return value;
}

int navletsim_chip_mode(navletsim_chip* c) {
    int value = -1;
    with(c, [&](VirtualChip& v) { value = static_cast<int>(v.mode()); });
    return value;
}

int navletsim_chip_resets(navletsim_chip* c) {
    int value = -1;
    with(c, [&](VirtualChip& v) { value = v.resets(); });
    return value;
}

long navletsim_chip_log_size(navletsim_chip* c) {
    long value = -1;
    with(c, [&](VirtualChip& v) { value = static_cast<long>(v.logSize()); });
    return value;
}

int navletsim_chip_set_log_capacity(navletsim_chip* c, size_t entries) {
    return with(c, [&](VirtualChip& v) { v.setLogCapacity(entries); });
}

int navletsim_chip_set_produced_capacity(navletsim_chip* c, size_t windows) {
    return with(c, [&](VirtualChip& v) { v.setProducedCapacity(windows); });
}

int navletsim_chip_clear_log(navletsim_chip* c) {
    return with(c, [](VirtualChip& v) { v.clearLog(); });
}

long navletsim_chip_violation_count(navletsim_chip* c) {
    long value = -1;
    with(c, [&](VirtualChip& v) { value = static_cast<long>(v.violations().size()); });
    return value;
}

// Copies the newest writes, at most max of them, oldest first, and returns how many rows were
// filled. Null rows with a max of 0 are allowed and give 0.
long navletsim_chip_last_writes(navletsim_chip* c, navletsim_write_row* rows, size_t max) {
    if (rows == nullptr && max > 0)
        return -1;
    // Stays -1 unless the whole copy succeeds; after an exception some rows may already have been
    // filled.
    long copied = -1;
    with(c, [&](VirtualChip& v) {
        const auto log = v.log();
        const auto all = v.writes();
        // Times count from the first entry the log holds now, be it a read or a write. Clearing
        // the log moves that origin, so t_ms values from separate calls need not be comparable.
        const auto origin = log.empty() ? Clock::time_point{} : log.front().time;
        const std::size_t n = std::min(max, all.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Picks from the tail of the list: with 10 writes and a max of 3, n is 3 and rows 0 to
            // 2 get writes 7, 8 and 9.
            const WriteRow& w = all[all.size() - n + i];
            navletsim_write_row& r = rows[i];
            r.t_ms = std::chrono::duration<double, std::milli>(w.time - origin).count();
            r.page = w.page;
            r.reg = w.reg;
            r.ignored = w.outcome == Outcome::Ignored ? 1 : 0;
            // A write longer than the row's buffer is cut to fit, and len then gives the bytes
            // copied, not the length of the original write.
            r.len = static_cast<uint8_t>(std::min<std::size_t>(w.bytes.size(), sizeof r.data));
            std::copy_n(w.bytes.begin(), r.len, r.data);
        }
        copied = static_cast<long>(n);
    });
    return copied;
}

int navletsim_chip_raise_interrupt(navletsim_chip* c, unsigned bit) {
    return with(c, [&](VirtualChip& v) { v.raiseInterrupt(bit); });
}

int navletsim_chip_int_pin(navletsim_chip* c) {
    bool high = false;
    if (with(c, [&](VirtualChip& v) { high = v.intPin(); }) != 0)
        return -1;
    return high ? 1 : 0;
}

int navletsim_chip_sample_counter(navletsim_chip* c, int64_t* out) {
    if (out == nullptr)
        return -1;
    // On failure *out is left as it was, so the caller must check the return value before using
    // it.
    return with(c, [&](VirtualChip& v) { *out = v.sampleCounter(); });
}

int navletsim_chip_set_sample_stamp(navletsim_chip* c, int reg) {
    return with(c, [&](VirtualChip& v) {
        // A register outside 0 to 0xFF becomes nullopt, which stands for no stamp register; it is
        // not an error.
        v.setSampleStamp(reg < 0 || reg > 0xFF
                             ? std::nullopt
                             : std::optional<std::uint8_t>(static_cast<std::uint8_t>(reg)));
    });
}

}  // extern "C"
