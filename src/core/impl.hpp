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
#include "core/motion_settings.hpp"
#include "core/mutex.hpp"
#include "core/registers.hpp"
#include "core/sensor_settings.hpp"
#include "core/thread_annotations.hpp"
#include "navletlib/bno055.hpp"

namespace navletlib {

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
    // Data-ready sources routed to the INT pin (INT_MSK and INT_EN, page 1).
    std::uint8_t dataReadyMask GUARDED_BY(busMutex) = 0;
    SensorSettings sensorSettings GUARDED_BY(busMutex);
    // Motion events enabled and routed to the INT pin (INT_EN and INT_MSK
    // bits 2, 3, 5, 6, 7), and their settings. The routing written is
    // always dataReadyMask | motionEventMask.
    std::uint8_t motionEventMask GUARDED_BY(busMutex) = 0;
    MotionSettings motionSettings GUARDED_BY(busMutex);
    std::uint8_t interruptRouting() const REQUIRES(busMutex) {
        return static_cast<std::uint8_t>(dataReadyMask | motionEventMask);
    }

    std::unique_ptr<Transport> transport;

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
    /// interrupt-driven), closes the bus, then the members are destroyed.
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

    // --- Register access (retrying; take busMutex themselves) ----------------------
    bool read8(std::uint8_t r, std::uint8_t& out, int retries = reg::READ8_RETRIES)
        EXCLUDES(busMutex);
    bool readLen(std::uint8_t r, std::uint8_t* buf, std::uint8_t n,
                 int retries = reg::READLEN_RETRIES) EXCLUDES(busMutex);
    bool write8(std::uint8_t r, std::uint8_t v, int retries = reg::WRITE_RETRIES)
        EXCLUDES(busMutex);
    bool writeLen(std::uint8_t r, const std::uint8_t* data, std::uint8_t n,
                  int retries = reg::WRITE_RETRIES) EXCLUDES(busMutex);

    // --- Single attempts (busMutex held by the caller; no counters, no messages) --
    bool write8_raw(std::uint8_t r, std::uint8_t v) REQUIRES(busMutex);
    bool writeLen_raw(std::uint8_t r, const std::uint8_t* data, std::uint8_t n) REQUIRES(busMutex);
    bool read8_raw(std::uint8_t r, std::uint8_t& out) REQUIRES(busMutex);

    /// One read attempt of register `r`, opening the bus on demand; a failure
    /// is counted but neither logged nor escalated (chip detection).
    bool probe8(std::uint8_t r, std::uint8_t& out) EXCLUDES(busMutex);

    // One attempt over whichever bus is open (false when it is closed).
    // `single` selects the one-register operations of a Transport.
    bool attemptRead(std::uint8_t r, std::uint8_t* buf, std::uint8_t n, bool single)
        REQUIRES(busMutex);
    bool attemptWrite(std::uint8_t r, const std::uint8_t* data, std::uint8_t n, bool single)
        REQUIRES(busMutex);
    int uartTimeoutMs() const noexcept;

    /// Reopen the bus, reset the chip and write back the mirrored
    /// configuration. The caller holds busMutex.
    bool reconnect() REQUIRES(busMutex);

    // --- Driver steps shared by several operations -----------------------------------
    /// Record `mode` as the current mode, write OPR_MODE and wait the
    /// mode-switch time (longer into Config).
    void switchMode(OpMode mode) EXCLUDES(busMutex);

    /// Select page 1, make `writes` (each followed by the page-1 wait), select
    /// page 0 again. Nothing at all when `writes` is empty.
    void writePage1(const Page1Writes& writes) EXCLUDES(busMutex);
    /// Select page 1, read `n` bytes from `r`, select page 0 again; false
    /// when the page could not be selected or the read failed for good.
    bool readPage1(std::uint8_t r, std::uint8_t* buf, std::uint8_t n) EXCLUDES(busMutex);

    /// The recorded mode, read under busMutex (any thread).
    OpMode recordedMode() const EXCLUDES(busMutex);
    /// Write `mask` to INT_MSK and INT_EN in page 1 and return to page 0
    /// (the chip must be in Config).
    void writeInterruptRouting(std::uint8_t mask) EXCLUDES(busMutex);
    /// Write `routing` through a detour into Config and clear a pending
    /// interrupt; the caller holds configMutex and recorded it.
    void applyInterruptRouting(std::uint8_t routing, bool extCrystal) EXCLUDES(busMutex);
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
};

/// Access to a handle's record for the library's own code and its tests.
struct ImplAccess {
    static BNO055::Impl& of(BNO055& device) noexcept { return *device.impl_; }
    static const BNO055::Impl& of(const BNO055& device) noexcept { return *device.impl_; }
};

}  // namespace navletlib
