// SPDX-License-Identifier: MIT
// The state behind a VirtualChip, guarded by its mutex. Each job of the
// chip keeps its part here and its code in a file of its own:
//   chip.cpp            transactions: settling time, refusals, faults, the log entry
//   register_file.cpp   the two pages: power-on contents, reads and writes
//   power.cpp           boot, resets, silence, timing and the operating mode
//   output_window.cpp   the motion, the output window it fills, what was produced
//   replay.cpp          a recording served in place of the motion and the levels
//   calibration.cpp     the calibration levels (what motion earns: self_calibration.cpp)
//                       and the offset block
//   health.cpp          self-test, system status and error, the unique identifier
//   interrupts.cpp      the INT pin, data-ready and motion events
//   fault_injection.cpp injected faults
//   transaction_log.cpp the transaction log and the violations
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "calibration.hpp"
#include "fault_schedule.hpp"
#include "health.hpp"
#include "modes.hpp"
#include "motion_events.hpp"
#include "navletsim/chip.hpp"
#include "noise.hpp"
#include "produced_store.hpp"
#include "register_map.hpp"
#include "replay.hpp"

namespace navletsim {

using Window = std::array<std::uint8_t, chipreg::WINDOW_LEN>;

struct VirtualChip::State {
    // --- Registers (register_file.cpp) ---
    regmap::Page p0{};
    regmap::Page p1{};
    std::uint8_t page = 0;
    std::uint8_t chipId = chipreg::CHIP_ID_VALUE;
    bool hostOffsets = false;  // the host wrote the offset block since power-on

    void powerOn(Clock::time_point now);
    void readRegs(Clock::time_point now, std::uint8_t reg, std::uint8_t* out, std::size_t len);
    /// Applies one register write; false when the chip drops it.
    bool writeReg(Clock::time_point now, std::uint8_t r, std::uint8_t v);
    /// The register as stored, without side effects (VirtualChip::peek).
    std::uint8_t stored(std::uint8_t onPage, std::uint8_t reg) const;

    // --- Power, boot and modes (power.cpp) ---
    ChipTiming timing;
    Mode effective = Mode::Config;
    Mode target = Mode::Config;
    bool switching = false;
    Clock::time_point switchEnd{};
    bool booting = false;
    Clock::time_point bootUntil{};
    bool neverBoots = false;
    bool silent = false;
    int resets = 0;

    void reset(Clock::time_point now);
    void startModeSwitch(Clock::time_point now, Mode to);
    void settleMode(Clock::time_point now);
    bool answering() const noexcept { return !booting && !silent; }
    /// Sensors run and produce samples (no boot, switch, CONFIG or suspend).
    bool sampling() const noexcept;

    // --- Motion and outputs (output_window.cpp) ---
    MotionParams motion;
    Clock::time_point motionEpoch;
    std::optional<std::int64_t> frozenSample;  // set while suspended
    std::map<std::uint8_t, std::uint8_t> overrides;
    std::optional<std::uint8_t> stampReg;
    ProducedStore produced;
    std::unique_ptr<Replay> replay;       // a recording served in place of the motion (replay.cpp)
    std::optional<Window> frozenOutputs;  // a frozen chip's outputs, until the next power-on
    bool noisy = false;                   // the outputs carry the sensors' noise
    std::uint64_t noiseSeed = DEFAULT_NOISE_SEED;
    static constexpr std::uint64_t DEFAULT_NOISE_SEED = 0x6E6F697365ULL;

    std::int64_t sampleIndex(Clock::time_point now) const;
    /// What the sensors measure at `now`.
    MotionState measured(Clock::time_point now) const;
    Window window(Clock::time_point now) const;
    /// The sample of each sensor the outputs show at `now`, for its noise.
    noise::Samples noiseSamples(Clock::time_point now) const;
    /// The outputs keep what they show at `now` until the next power-on.
    void freezeOutputs(Clock::time_point now);
    /// True when a read of `len` bytes from `reg` reaches the output window.
    static bool readsOutputs(std::uint8_t onPage, std::uint8_t reg, std::size_t len) noexcept;
    void setPower(Clock::time_point now, std::uint8_t pwrMode);

    // --- Calibration (calibration.cpp) ---
    Calibration calibration;
    std::optional<std::int64_t> calibrationSample;  // the last sample the motion model saw

    /// Feeds the motion model of calibration every sample since the last look.
    void selfCalibrate(Clock::time_point now);

    /// A byte of the offset block as read (the chip's own once fully calibrated).
    std::uint8_t offsetRegister(Clock::time_point now, std::size_t r);

    // --- Health (health.cpp) ---
    Health health;

    void healthOnPowerOn();
    void startSelfTest(Clock::time_point now);
    void settleSelfTest(Clock::time_point now);
    std::uint8_t systemStatus() const noexcept;
    /// The value of a register health computes, or `v` unchanged.
    std::uint8_t healthRegister(std::uint8_t onPage, std::size_t r, std::uint8_t v) const;

    // --- Interrupts (interrupts.cpp) ---
    bool intPin = false;
    std::optional<bool> pinNews;              // a pin change not yet told to the listener
    std::optional<std::int64_t> readySample;  // the sample data-ready was last raised for
    events::Detector detector;                // the motion events
    std::optional<std::int64_t> eventSample;  // the last sample the detector saw

    void setPin(bool high);
    void raise(unsigned bit);
    void clearInterrupts();
    void interruptsOnPowerOn();
    void dataReady(Clock::time_point now);
    void motionEvents(Clock::time_point now);
    Clock::time_point nextSample(Clock::time_point now) const;

    // --- Faults (fault_injection.cpp) ---
    FaultSchedule faults;

    // --- Log (transaction_log.cpp) ---
    Ring<LogEntry> log{chipreg::STORE_CAPACITY};
    Ring<Violation> violations{chipreg::STORE_CAPACITY};

    void violation(Clock::time_point now, std::uint8_t reg, Direction dir, std::string what);

    // --- Transactions (chip.cpp) ---
    /// Brings every job up to `now`.
    void settle(Clock::time_point now);
    /// Common start of a transaction: settles time, logs a refusal, takes a
    /// fault. Returns false when the transaction ends here.
    bool begin(Clock::time_point now, LogEntry& e, Reply& reply);
    /// A write that reaches an address the chip lacks, or a read-only
    /// register, is turned away as a whole.
    Refusal refusalOf(Clock::time_point now, std::uint8_t reg, std::size_t len);
};

/// "0x" and two upper-case hexadecimal digits, for violation texts.
std::string hex(std::uint8_t v);

}  // namespace navletsim
