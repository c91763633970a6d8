// SPDX-License-Identifier: MIT
// The private state record behind every BNO055 handle.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/fd.hpp"
#include "core/link_health.hpp"
#include "core/mutex.hpp"
#include "core/page1_record.hpp"
#include "core/registers.hpp"
#include "core/thread_annotations.hpp"
#include "navletlib/bno055.hpp"

namespace navletlib {

class BusHold;
class Page1Guard;
class ConfigWriter;
namespace bus {
class Internals;
}  // namespace bus

struct __attribute__((visibility("hidden"))) BNO055::Impl {
    /// fd value while a Transport is open (no descriptor exists then).
    static constexpr int TRANSPORT_OPEN = 999;

    static_assert(std::tuple_size_v<OffsetBlock> == reg::OFFSET_BLOCK_LEN);

    // --- Bus configuration and state --------------------------------------------
    bool useUart = false;
    std::string uartDevice = "/dev/ttyUSB0";
    std::int32_t baudRate = 115200;
    double uartTimeoutSec = 0.1;
    bool lowLatency = false;
    std::uint8_t i2cAddress = 0;  // meaningful on the I2C bus only
    std::string i2cDevice;
    // Serialises every bus transaction and guards the bus state, the
    // counters and the mirrored configuration.
    mutable Mutex busMutex;

    int fd GUARDED_BY(busMutex) = -1;  // -1 closed; descriptor; TRANSPORT_OPEN with a Transport
    Logger logger;

    std::uint32_t writeFailures GUARDED_BY(busMutex) = 0;
    std::uint32_t readFailures GUARDED_BY(busMutex) = 0;
    std::uint32_t reconnectAttempts GUARDED_BY(busMutex) = 0;
    std::uint32_t unexpectedResets GUARDED_BY(busMutex) =
        0;  // the chip found out of its recorded mode

    // The link's health beside the counters above (src/core/link_health.hpp):
    // transactions, refused readings, freezes, and the outputs last seen.
    LinkCounters link GUARDED_BY(busMutex);
    FreezeWatch freezeWatch GUARDED_BY(busMutex);
    TemperatureWatch temperatureWatch GUARDED_BY(busMutex);
    // Each polling reader's intervals between deliveries.
    mutable Mutex paceMutex;
    PaceRing allDataPace GUARDED_BY(paceMutex);
    PaceRing rawPace GUARDED_BY(paceMutex);
    // Read-twice mode: every burst of the outputs is read twice and
    // delivered only when both agree.
    std::atomic<bool> readTwice{false};

    // Set once begin or a reconnection has written the recorded
    // configuration into the chip; from then on the chip must hold it.
    std::atomic<bool> configured{false};

    // Serialises the configuration operations of the device (begin, mode
    // changes, detours through Config, offsets, the automatic save) for the
    // whole of each operation; reads go on meanwhile. Taken before busMutex,
    // never while holding it. Recursive because operations nest (begin runs
    // setMode and loads the calibration file).
    mutable RecursiveMutex configMutex;

    // --- What the library has written into the chip (restored on reconnection) --
    // Read by reconnection, which a failing transaction on any thread can
    // start, with busMutex held; so read and changed under busMutex only.
    OpMode currentMode GUARDED_BY(busMutex) = OpMode::Config;
    AxisMapConfig axisRemap GUARDED_BY(busMutex) = AxisMapConfig::P1;
    AxisMapSign axisSign GUARDED_BY(busMutex) = AxisMapSign::P1;
    bool extCrystal GUARDED_BY(busMutex) = false;
    std::uint8_t unitSel GUARDED_BY(busMutex) = 0;
    bool offsetsValid GUARDED_BY(busMutex) = false;
    OffsetBlock cachedOffsets GUARDED_BY(busMutex){};
    // The sensors' and motion events' settings and the INT pin's routing.
    Page1Record page1 GUARDED_BY(busMutex);

    std::unique_ptr<Transport> transport;

    // --- Holding the other threads off the bus --------------------------------------
    // While one thread has the chip on register page 1 or in a configuration
    // detour (BusHold, src/bus/hold.hpp), the register transactions of every
    // other thread wait for it to end: none of them may reach a page-0
    // register on page 1, or deliver the outputs of a chip in Config.
    std::thread::id busHolder GUARDED_BY(busMutex);
    int busHolds GUARDED_BY(busMutex) = 0;  // nested holds of busHolder
    std::condition_variable_any busHoldEnded;
    // Page 1 may still be selected: a hold ended without page 0 selected
    // again (its write failed for good). The next transaction selects it.
    bool page1Left GUARDED_BY(busMutex) = false;

    // --- Background readers ---------------------------------------------------------
    std::thread asyncThread;
    std::atomic<bool> asyncRunning{false};
    TimedAllDataCallback asyncCallback;  // every start's callback, in its timed form
    double asyncRateHz = 50.0;

    std::thread rawAsyncThread;
    std::atomic<bool> rawAsyncRunning{false};
    TimedRawDataCallback rawAsyncCallback;
    double rawAsyncRateHz = 100.0;

    // Guards the workers' thread handles where a worker itself may look at
    // them (a stop or a release from inside its callback): a start stores
    // the handle under it, so a worker that looks at once still sees it.
    std::mutex workerHandleMutex;

    // Wakes sleeping reader workers when a stop clears their run flag, so a
    // stop never waits out a long period.
    std::mutex readerWakeMutex;
    std::condition_variable readerWake;

    std::thread irqThread;
    std::atomic<bool> irqRunning{false};
    TimedRawDataCallback irqCallback;
    std::int32_t gpioPin = -1;
    // The line of the last start on the GPIO character device; written by
    // start before the worker exists, like gpioPin.
    struct IrqLine {
        enum class Kind : std::uint8_t { Sysfs, ChipOffset, Name };
        Kind kind = Kind::Sysfs;
        std::string chip;  // path, device name or label (ChipOffset)
        std::uint32_t offset = 0;
        std::string name;  // line name (Name)
    };
    IrqLine irqLine;

    // The motion event reader; it waits on a line stored as irqLine is.
    std::thread eventThread;
    std::atomic<bool> eventRunning{false};
    MotionEventCallback eventCallback;
    std::int32_t eventGpioPin = -1;
    IrqLine eventLine;
    // Made readable by a stop to end an INT-line reader's wait for an edge
    // at once (one of the two runs at a time); created by the first start,
    // drained by every start.
    Fd intLineWake{-1};
    /// End the wait of a running INT-line reader at once: the wake-up
    /// descriptor and the Transport's interrupt wait. Called by a stop after
    /// the run flag is cleared.
    void wakeIntLine() noexcept;
    // Why the INT line of the last start of an INT-line reader could not be
    // had, or why its running reader lost it; empty otherwise. Written by a
    // start and by the worker, read by any thread.
    mutable Mutex intLineFaultMutex;
    std::string intLineFault GUARDED_BY(intLineFaultMutex);

    // The worker that owns this record after a release on its thread;
    // written there once every other worker has been joined.
    std::thread::id releasedOnWorker;

    // --- Auto-calibration -------------------------------------------------------------
    std::string autoCalibrationPath GUARDED_BY(configMutex);
    // Read on the all-data reader's thread, changed on the application's.
    std::atomic<bool> autoCalibrationEnabled{false};
    std::atomic<bool> autoCalibrationSaved{false};

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    /// Releasing the record: stops the readers (all-data, raw,
    /// interrupt-driven, motion events), closes the bus, then the members
    /// are destroyed.
    ~Impl();

    /// Send one message to the installed logger, or as one line to standard
    /// error when none is installed.
    void log(LogLevel level, std::string_view message) const;

    /// Stop the four readers in a fixed order: all-data, raw,
    /// interrupt-driven, motion events (also joining a worker that ended by
    /// itself).
    void stopReaders() noexcept;
    /// Clear a reader's run flag, wake its worker and join it. On the
    /// worker's own thread (a callback stopping its reader) nothing is
    /// joined: the worker ends once the callback has returned.
    void stopReader(std::atomic<bool>& running, std::thread& worker);

    /// Release a handle's record: stop the readers, close the bus, free it.
    /// When this runs on one of the record's own reader threads (a callback
    /// destroying its device, or a garbage collector running there), that
    /// worker cannot be joined; the record is then handed to it and freed by
    /// workerEnded() once its callback has returned and its loop has ended.
    static void release(std::unique_ptr<Impl> record) noexcept;
    /// Called by every reader worker as its very last step.
    void workerEnded() noexcept;
    /// Sleep until `deadline` or until `running` is cleared by a stop.
    void readerSleepUntil(const std::atomic<bool>& running,
                          std::chrono::steady_clock::time_point deadline);

    // --- Bus connection ------------------------------------------------------------------
    /// Open whichever bus the device uses; true when it is open afterwards.
    bool open_i2c() REQUIRES(busMutex);
    /// Close the bus if it is open; fd becomes -1.
    void closeBus() noexcept REQUIRES(busMutex);
    bool busOpen() const noexcept REQUIRES(busMutex) { return fd >= 0; }
    /// The device's bus is the application's Transport, and it is open.
    bool transportOpen() const EXCLUDES(busMutex);

    // --- Register access (retrying; take busMutex themselves) ----------------------
    bool read8(std::uint8_t r, std::uint8_t& out, int retries = reg::READ8_RETRIES)
        EXCLUDES(busMutex);
    bool readLen(std::uint8_t r, std::uint8_t* buf, std::uint8_t n,
                 int retries = reg::READLEN_RETRIES) EXCLUDES(busMutex);
    bool write8(std::uint8_t r, std::uint8_t v, int retries = reg::WRITE_RETRIES)
        EXCLUDES(busMutex);
    bool writeLen(std::uint8_t r, const std::uint8_t* data, std::uint8_t n,
                  int retries = reg::WRITE_RETRIES) EXCLUDES(busMutex);

    /// One read attempt of register `r`, opening the bus on demand; a failure
    /// is counted but neither logged nor escalated (chip detection).
    bool probe8(std::uint8_t r, std::uint8_t& out) EXCLUDES(busMutex);

    /// What a probe of an open bus found.
    enum class Probe : std::uint8_t { Closed, Failed, Read };
    /// One read attempt of `n` bytes from `r` on the bus as it is (never
    /// opened here), in the bus's turn and on page 0, like every attempt; a
    /// failure is counted but neither logged nor escalated (the mode check).
    Probe probeOpen(std::uint8_t r, std::uint8_t* buf, std::uint8_t n) EXCLUDES(busMutex);
    /// Reconnect now, as a single write that keeps failing does: for a chip
    /// found restarted, which has lost its configuration. True when the
    /// recorded configuration was written back.
    bool reconnectNow() EXCLUDES(busMutex);

    // --- Driver steps shared by several operations -----------------------------------
    /// Record `mode` as the current mode, write OPR_MODE and wait the
    /// mode-switch time (longer into Config).
    void switchMode(OpMode mode) EXCLUDES(busMutex);

    /// The recorded mode, read under busMutex (any thread).
    OpMode recordedMode() const EXCLUDES(busMutex);
    /// Write `routing` to INT_MSK and INT_EN and clear a pending interrupt;
    /// the caller recorded it and has the chip in Config (applySetting).
    void writeInterruptRouting(std::uint8_t routing) EXCLUDES(busMutex);

    // --- SYS_TRIGGER (src/bus/trigger.cpp) ---------------------------------------------
    /// Write SYS_TRIGGER for `action` (retrying).
    bool trigger(std::uint8_t action) EXCLUDES(busMutex);

    /// Compare the chip's OPR_MODE and UNIT_SEL with the record; on a mismatch (the
    /// chip rebooted behind the library's back) count it, warn and reconnect,
    /// which writes the recorded configuration again. Skipped while a
    /// configuration operation runs. Safe on any thread without locks held.
    void verifyChipMode() EXCLUDES(busMutex);
    /// Called with an all-zero quaternion or gravity vector. In a fusion mode
    /// a measuring chip never gives one: check the chip's mode at once and
    /// return true (the reading is dropped as a failed read). Also true while
    /// a configuration operation has the chip in Config.
    bool impossibleReading() EXCLUDES(busMutex);

private:
    // --- The bus's internals: reached only from src/bus ----------------------------
    // Single attempts without counters or messages, reconnection and the
    // bus's turn. Their callers are the bus's owners below; the bus's free
    // functions and its tests reach them through bus::Internals
    // (src/bus/internals.hpp).
    friend class BusHold;
    friend class Page1Guard;
    friend class ConfigWriter;
    friend class bus::Internals;

    /// Wait until no other thread holds the bus. Called before every
    /// attempt and every reconnection.
    void awaitBusTurn() REQUIRES(busMutex);
    /// Select page 0 again when a hold left page 1 selected (one attempt);
    /// false when that failed.
    bool page0Selected() REQUIRES(busMutex);

    // Single attempts (busMutex held by the caller; no counters, no messages).
    bool write8_raw(std::uint8_t r, std::uint8_t v) REQUIRES(busMutex);
    bool writeLen_raw(std::uint8_t r, const std::uint8_t* data, std::uint8_t n) REQUIRES(busMutex);
    bool read8_raw(std::uint8_t r, std::uint8_t& out) REQUIRES(busMutex);

    /// One attempt over whichever bus is open (false when it is closed): the
    /// one place that picks the Transport, the serial port or I2C. `single`
    /// selects the one-register operations of a Transport.
    bool attempt(std::uint8_t r, std::uint8_t* readInto, const std::uint8_t* writeFrom,
                 std::uint8_t n, bool single) REQUIRES(busMutex);
    bool attemptRead(std::uint8_t r, std::uint8_t* buf, std::uint8_t n, bool single)
        REQUIRES(busMutex) {
        return attempt(r, buf, nullptr, n, single);
    }
    bool attemptWrite(std::uint8_t r, const std::uint8_t* data, std::uint8_t n, bool single)
        REQUIRES(busMutex) {
        return attempt(r, nullptr, data, n, single);
    }
    int uartTimeoutMs() const noexcept;

    /// Reopen the bus, reset the chip and write back the mirrored
    /// configuration. The caller holds busMutex and has waited its turn.
    bool reconnect() REQUIRES(busMutex);

    /// The SYS_TRIGGER value for `action`: with the recorded clock source,
    /// except for a reset, which returns the chip to its internal clock.
    std::uint8_t sysTrigger(std::uint8_t action) const REQUIRES(busMutex);
    /// One SYS_TRIGGER attempt, for reconnection (busMutex held).
    bool triggerRaw(std::uint8_t action) REQUIRES(busMutex);
};

/// Access to a handle's record for the library's own code and its tests.
struct ImplAccess {
    static BNO055::Impl& of(BNO055& device) noexcept { return *device.impl_; }
    static const BNO055::Impl& of(const BNO055& device) noexcept { return *device.impl_; }
};

}  // namespace navletlib
