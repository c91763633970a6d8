// SPDX-License-Identifier: MIT
// VirtualChip: a register-level model of the orientation sensor (its
// register table in registers.hpp).
//
// The model keeps the chip's two register pages, its operating modes with
// their switching times, reset and boot, power modes, calibration, the sensor
// outputs of a motion scenario (placed and scaled as AXIS_MAP_CONFIG,
// AXIS_MAP_SIGN and UNIT_SEL say) and a bounded log of every transaction. It has no
// thread of its own: outputs are computed from the elapsed time whenever they
// are read. All methods may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "navletsim/faults.hpp"
#include "navletsim/motion.hpp"
#include "navletsim/recording.hpp"
#include "navletsim/registers.hpp"
#include "navletsim/ring.hpp"

namespace navletsim {

using Clock = std::chrono::steady_clock;

enum class Mode : std::uint8_t {
    Config = 0,
    AccOnly,
    MagOnly,
    GyroOnly,
    AccMag,
    AccGyro,
    MagGyro,
    AMG,
    IMUPlus,
    Compass,
    M4G,
    NDOF_FMC_Off,
    NDOF,
};

enum class Outcome : std::uint8_t {
    Ok,            ///< carried out
    Ignored,       ///< reached the chip, but the write was dropped (some or all bytes)
    Fault,         ///< an injected fault changed the transaction (see LogEntry::fault)
    NotAnswering,  ///< the chip was booting, silent or gone
};

struct LogEntry {
    Clock::time_point time;
    Bus bus = Bus::Transport;
    std::uint8_t page = 0;
    std::uint8_t reg = 0;
    Direction dir = Direction::Read;
    std::vector<std::uint8_t> bytes;  ///< data written, or data answered
    std::size_t length = 0;           ///< bytes asked for or written
    Outcome outcome = Outcome::Ok;
    std::optional<FaultKind>
        fault;                  ///< the injected fault, also when it did not change the outcome
    bool inModeSwitch = false;  ///< arrived while a mode switch was still in progress
};

/// A successfully received write, for asserting write sequences.
struct WriteRow {
    Clock::time_point time;
    std::uint8_t page = 0;
    std::uint8_t reg = 0;
    std::vector<std::uint8_t> bytes;
    Outcome outcome = Outcome::Ok;
    bool operator==(const WriteRow&) const = default;
};

struct Violation {
    Clock::time_point time;
    std::uint8_t page = 0;
    std::uint8_t reg = 0;
    Direction dir = Direction::Write;
    std::string what;
};

/// Why the chip turned a write away as a whole (nothing of it applied). The
/// UART answers it with its own status; I2C and a Transport see the write
/// succeed, as on the chip.
enum class Refusal : std::uint8_t {
    None,
    InvalidAddress,  ///< a register the map lacks (page 0 beyond 0x6A; page 1 outside 0x07-0x1F,
                     ///< 0x50-0x5F)
    ReadOnly,        ///< identities, outputs and status (page 0 up to 0x3A, 0x3C), page 1's unique
                     ///< identifier
};

/// The answer of the chip to one transaction.
struct Reply {
    enum class Status : std::uint8_t { Ok, Fault, NotAnswering } status = Status::Ok;
    std::optional<Fault> fault;  ///< set whenever an injected fault hit, also for delivery faults
    Refusal refused = Refusal::None;  ///< writes only
    bool ok() const noexcept { return status == Status::Ok; }
};

/// How the calibration levels the chip reports (CALIB_STAT) move.
enum class CalibrationModel : std::uint8_t {
    /// As the chip's own, while a fusion mode runs the sensors: the
    /// gyroscope rises one level for each step the chip lies still; the
    /// accelerometer with distinct positions each held still for a step (2,
    /// 4 and 6 of them, more than 45° apart, make levels 1, 2 and 3); the
    /// magnetometer with the directions it sees the earth's field from (2,
    /// 4 and 6 of them, more than 45° apart). The system level is that of
    /// the least calibrated sensor the mode fuses, 0 without fusion. Levels
    /// never fall until the next power-on.
    Motion,
    /// Every level rises by one each step from power-on, whatever the chip
    /// does (a step of 0 keeps them where they are).
    Ramp,
};

struct ChipTiming {
    std::chrono::milliseconds boot{550};
    std::chrono::milliseconds toConfig{19};
    std::chrono::milliseconds fromConfig{7};
};

class VirtualChip {
public:
    explicit VirtualChip(ChipTiming timing = {}, MotionParams motion = {});
    VirtualChip(const VirtualChip&) = delete;
    VirtualChip& operator=(const VirtualChip&) = delete;
    ~VirtualChip();

    // --- Bus side: one call per transaction ---------------------------------------
    Reply read(Bus bus, std::uint8_t reg, std::uint8_t* out, std::size_t len);
    Reply write(Bus bus, std::uint8_t reg, const std::uint8_t* data, std::size_t len);

    // --- Identity, timing, power ----------------------------------------------------
    void setChipId(std::uint8_t id);
    void setBootTime(std::chrono::milliseconds boot);
    void setModeSwitchTimes(std::chrono::milliseconds toConfig,
                            std::chrono::milliseconds fromConfig);
    /// A reset the host did not ask for: the chip reboots at once.
    void brownOut();
    /// A reset the host did not ask for that is over before the next
    /// transaction (a watchdog reset between two reads): the chip answers at
    /// once, in Config with its power-on settings; no transaction fails.
    void restart();
    /// The chip never comes back from its next resets (until set false).
    void setNeverBoots(bool never);
    /// The chip answers nothing until told otherwise.
    void setSilent(bool silent);
    bool answering() const;
    bool booting() const;

    // --- Motion and outputs -----------------------------------------------------
    void setMotion(const MotionParams& params);
    MotionParams motion() const;
    /// The motion time is counted from now on.
    void restartMotion();
    /// setMotion and restartMotion in one step: `params` starts now.
    void startMotion(const MotionParams& params);
    /// Raw bytes that reads of page-0 registers reg.. return, whatever the mode.
    void setOutputOverride(std::uint8_t reg, const std::vector<std::uint8_t>& bytes);
    void clearOutputOverrides();
    /// True when `bytes`, read from register `reg` onwards, are part of a 45-byte
    /// output window the chip has produced.
    bool wasProduced(std::uint8_t reg, const std::uint8_t* bytes, std::size_t len) const;
    std::size_t producedCount() const;
    void clearProduced();
    /// Most output windows kept for wasProduced (default 65536, about ten
    /// minutes of samples at 100 Hz); the oldest make way. 0 keeps none.
    void setProducedCapacity(std::size_t windows);
    std::size_t producedCapacity() const;
    /// The outputs carry a real chip's noise (off until set): each sensor's
    /// white noise at the datasheet's density over the bandwidth it runs at
    /// (accelerometer 150 µg/√Hz, gyroscope 0.014 °/s/√Hz, magnetometer
    /// 0.4 µT rms: a few LSB on each axis), and in fusion modes a wander of
    /// the fused orientation of 0.02° rms about each axis that the Euler
    /// angles, gravity and linear acceleration follow (the quaternion stays
    /// unit length, gravity 1 g, accel = linear + gravity). Each sample's
    /// noise follows from the seed and the sample alone: reads of one sample
    /// agree, successive samples differ, and a run repeats.
    void setNoise(bool on);
    bool noise() const;
    /// The seed of the noise; every chip starts with the same one.
    void setNoiseSeed(std::uint64_t seed);

    // --- Replay -------------------------------------------------------------------
    /// A chip that replays the recording in `path` (see setReplay); throws
    /// std::runtime_error when the file cannot be used (loadRecording).
    static std::shared_ptr<VirtualChip> fromRecording(const std::string& path, bool loop = false,
                                                      ChipTiming timing = {});
    /// Serves the recording register-exact at its recorded pace: reads of the
    /// output window (0x08 to 0x34) give the recorded reading of the moment
    /// and CALIB_STAT the recorded levels, from the first read in the
    /// recording's mode on. In other modes the chip answers from its own
    /// motion as without a replay. At the end it starts again (`loop`) or
    /// ends, and the chip answers from its own motion. Null stops a replay.
    /// Throws std::invalid_argument when the recording cannot be replayed
    /// (replayProblem in recording.hpp).
    void setReplay(std::shared_ptr<const Recording> recording, bool loop = false);
    /// True once a replay without loop has served its last reading.
    bool replayEnded() const;

    // --- Calibration ------------------------------------------------------------
    /// The levels the chip reports: with the ramp, the least it shows; with
    /// the motion model, they hold until the next power-on.
    void setCalibrationLevels(int sys, int gyro, int accel, int mag);
    /// The model of the levels and its step (see CalibrationModel), from
    /// now on; the motion model is the default, with a step of one second.
    void setCalibrationModel(CalibrationModel model,
                             std::chrono::milliseconds step = std::chrono::seconds(1));
    CalibrationModel calibrationModel() const;
    /// The ramp: levels rise by one every `step` (0 stops the rise) counted
    /// from now. The same as setCalibrationModel(CalibrationModel::Ramp, step).
    void setCalibrationRamp(std::chrono::milliseconds step);
    /// The offset block a fully calibrated chip reports when the host has not
    /// written its own.
    static std::array<std::uint8_t, chipreg::OFFSETS_LEN> plausibleOffsets();

    // --- Identity and health ------------------------------------------------------
    /// Sensors that fail every self-test from now on and the one after the
    /// next power-on (ST_RESULT bits: 0 accelerometer, 1 magnetometer,
    /// 2 gyroscope, 3 microcontroller); 0 lets all pass.
    void setSelfTestFailures(std::uint8_t mask);
    /// How long a self-test started through SYS_TRIGGER runs (SYS_STATUS 4).
    void setSelfTestTime(std::chrono::milliseconds duration);
    /// The error code SYS_ERR reports (0 none, 1 to 10); any other than 0
    /// also makes SYS_STATUS report 1 (system error).
    void setSystemError(std::uint8_t code);
    /// The 16-byte unique identifier (page 1, 0x50 to 0x5F) is derived from
    /// `seed`; every chip starts with the same default seed.
    void setUniqueIdSeed(std::uint64_t seed);
    std::array<std::uint8_t, chipreg::UNIQUE_ID_LEN> uniqueId() const;

    // --- Interrupts -------------------------------------------------------------
    /// Raises interrupt source `bit` (0 to 7, as numbered in INT_STA): when
    /// INT_EN enables it, its INT_STA bit is set, and when INT_MSK also routes
    /// it to the pin, the INT pin goes high and stays high until SYS_TRIGGER
    /// RST_INT. Data-ready sources are raised by the chip itself, once per
    /// sample: bit 0 (accelerometer and fusion data) and bit 4 (gyroscope)
    /// at the mode's data rate, bit 1 (magnetometer) at 20 Hz. So are the
    /// motion events (bits 2, 3, 5, 6, 7), from the motion model's samples
    /// at the mode's data rate with the settings on page 1 (0x11 to 0x1F):
    /// any-motion when the slope between successive samples exceeds its
    /// threshold on an enabled axis for its duration, no-motion when it stays
    /// at or below it for the no-motion time, slow-motion when it exceeds it
    /// for its samples, high-g and high-rate when the value itself exceeds
    /// the threshold for the duration. Each is raised once when its
    /// condition has held long enough and again only after the condition
    /// ended; they are counted while their INT_EN bit is set and the sensor
    /// runs, from the first sample after that (at most the last 500
    /// samples are caught up on at once, 5 s at 100 Hz).
    void raiseInterrupt(unsigned bit);
    /// The INT pin's level now.
    bool intPin() const;
    /// Called with the new level whenever the INT pin changes, on the thread
    /// whose call changed it, after the chip's lock is released. Empty: none.
    void setIntPinListener(std::function<void(bool high)> listener);
    /// Brings the chip up to now (data-ready sources included) without a
    /// transaction, and returns when its next sample is due. Something that
    /// wants the INT pin to move on time calls it at those times.
    Clock::time_point tick();
    /// The sample the outputs show now: counted at the mode's data rate from
    /// the start of the motion (it also stops while the chip is suspended).
    std::int64_t sampleCounter() const;
    /// Output registers `reg` and reg + 1 carry the low 16 bits of the sample
    /// counter (low byte first) in place of their value, so that a reading
    /// tells which sample it came from; nullopt stops it.
    void setSampleStamp(std::optional<std::uint8_t> reg);

    // --- Faults -----------------------------------------------------------------
    void injectFault(const Fault& fault);
    void failFor(std::chrono::milliseconds duration, Fault fault);
    void clearFaults();
    std::size_t pendingFaults() const;
    /// Starts the seeded sequence the faults draw from (rates, the bytes and
    /// bits corruption hits) again from `seed`; every chip starts from the
    /// same default seed, so that a run repeats.
    void setFaultSeed(std::uint64_t seed);
    /// Freezes the outputs now, as FaultKind::Freeze does.
    void freezeOutputs();
    /// True while the outputs are frozen (until the next reset).
    bool outputsFrozen() const;

    // --- Inspection (no transaction, nothing logged) ---------------------------
    std::uint8_t peek(std::uint8_t page, std::uint8_t reg) const;
    Mode mode() const;  ///< the mode in effect now
    std::uint8_t page() const;
    std::vector<LogEntry> log() const;
    std::size_t logSize() const;
    /// Most transactions the log keeps, and as many violations (default
    /// 65536); the oldest make way. 0 turns the log off.
    void setLogCapacity(std::size_t entries);
    std::size_t logCapacity() const;
    /// Transactions that made way or went unlogged since the log was last cleared.
    std::size_t logDropped() const;
    std::vector<WriteRow> writes() const;
    std::vector<Violation> violations() const;
    void clearLog();
    /// The log so far, emptied in the same step, so that a long run can
    /// collect it piecewise without losing entries (violations are kept).
    std::vector<LogEntry> takeLog();
    int resets() const;  ///< resets and brown-outs so far

private:
    struct State;
    /// Tells the listener of a pin change the last call under the lock made.
    void notifyPin();

    std::unique_ptr<State> s_;
    mutable std::mutex m_;
    std::mutex listenerM_;  // held while the listener runs; taken without m_
    std::function<void(bool)> listener_;
};

}  // namespace navletsim
