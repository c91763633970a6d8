// SPDX-License-Identifier: MIT
// The BNO055 device class.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "navletlib/export.hpp"
#include "navletlib/transport.hpp"
#include "navletlib/types.hpp"

namespace navletlib {

/// One BNO055 chip on one bus: a Linux I2C character device, a serial port
/// speaking the chip's UART register protocol, or an application Transport.
///
/// The object is a handle owning one private state record. It is movable and
/// not copyable; a moved-from handle owns nothing and may only be destroyed
/// or assigned to. No constructor touches the hardware: the chip is first
/// contacted by begin().
///
/// Threading: every bus transaction takes the device's bus mutex, so the
/// getters may be called from several threads, including the background
/// readers. Configuration, initialisation, destruction and moving are done
/// from one controlling thread while no other thread uses the device.
class NAVLET_API BNO055 {
public:
    /// The three calibrated sensor vectors of one burst read.
    struct RawSensorData {
        Vector3 accel;  ///< m/s²
        Vector3 mag;    ///< µT
        Vector3 gyro;   ///< rad/s
    };

    /// Every output of the chip from one burst read.
    struct AllData {
        Vector3 accel;         ///< m/s²
        Vector3 mag;           ///< µT
        Vector3 gyro;          ///< rad/s
        Vector3 euler;         ///< rad; x roll, y pitch, z heading, as getEulerAngles
        Vector3 linear_accel;  ///< m/s², acceleration without gravity
        Vector3 gravity;       ///< m/s²
        Quaternion quat;       ///< dimensionless
        std::int8_t temp = 0;  ///< °C
    };

    /// Construction parameters of a device on a serial port.
    struct UARTConfig {
        std::string device = "/dev/ttyUSB0";  ///< serial device path
        std::int32_t baud_rate = 115200;      ///< 9600, or 115200 for any other value
        /// Response time-out in seconds: each part of an answer is awaited
        /// for this long (whole milliseconds), and the port's VTIME is set
        /// to it in whole tenths. Values the port cannot represent are
        /// clamped, never wrapped: VTIME to 0..25.5 s, the wait to 0..INT_MAX
        /// milliseconds; negative and NaN give 0. Before every request the
        /// library discards input still queued, so a time-out under 1 ms
        /// cannot be met by a real chip.
        double timeout_sec = 0.1;
        bool low_latency = false;  ///< ask the driver for low-latency mode
    };

    /// Log sink: receives the level and the bare message text. The view is
    /// valid only during the call. Called on the thread that emits the
    /// message, sometimes with the bus mutex held, so it must not call back
    /// into the same device and must not throw: an exception from it ends
    /// the program (std::terminate) when it was called on a reader's thread
    /// or inside a Noexcept call.
    using Logger = std::function<void(LogLevel, std::string_view)>;

    /// A chip on an I2C character device (for example "/dev/i2c-1") at the
    /// 7-bit address (0x28, or 0x29 with the address pin high).
    BNO055(std::uint8_t address, std::string_view device);

    /// A chip on a serial port.
    explicit BNO055(const UARTConfig& config);

    /// A chip on an application-supplied bus. The device takes the transport
    /// over (the caller's pointer is left empty), closes it if it was opened
    /// and deletes it when the device is destroyed.
    explicit BNO055(std::unique_ptr<Transport> transport);

    /// Stops the background readers (all-data, raw, interrupt-driven, in
    /// that order), closes the bus and deletes an owned Transport.
    ~BNO055();

    BNO055(BNO055&& other) noexcept;
    /// Stops this device's readers, takes over the source's record, then
    /// closes this device's previous bus. Nothing that came from the source
    /// (its bus, its readers) is touched; the source must have no running
    /// reader.
    BNO055& operator=(BNO055&& other) noexcept;

    BNO055(const BNO055&) = delete;
    BNO055& operator=(const BNO055&) = delete;

    /// The failure counters at one moment. Safe from any thread; never
    /// touches the bus.
    Diagnostics getDiagnostics() const;

    /// The link's health in numbers beside getDiagnostics: transactions,
    /// retries, readings refused by each check, frozen outputs, reconnections
    /// and the polling readers' pace. Safe from any thread; never touches
    /// the bus.
    ///
    /// Every reading is checked before it is handed out, against what the
    /// chip's own outputs allow (docs/health.md lists the checks): in the
    /// fusion modes the quaternion's length, gravity's length, accelerometer
    /// = linear acceleration + gravity, gravity and the Euler angles against
    /// the quaternion; in every mode each value against its range. A reading
    /// a check refuses counts as a failed read attempt and is read again at
    /// once; when the re-reads run out, the read fails as a read that failed
    /// on the bus does (empty optional, IMUError, default).
    LinkHealth getLinkHealth() const;

    /// Read-twice mode (off by default): every burst of the outputs is read
    /// twice and handed out only when both reads agree, so that corruption
    /// the checks cannot see (raw modes, the gyroscope and magnetometer)
    /// is refused too; it doubles the bus time of every reading, and a read
    /// that straddles the chip's next sample is read again.
    void setReadTwice(bool on) noexcept;
    bool readTwice() const noexcept;

    /// Install a log sink, replacing the previous one; an empty callable
    /// restores the default (one line per message on standard error).
    /// Install it before the device is used from more than one thread.
    void setLogger(Logger logger);

    // --- Background readers -------------------------------------------------------
    //
    // Each reader runs on a worker thread of its own and hands every reading
    // to its callback on that thread; no lock is held while a callback runs.
    // Start a reader, stop it and destroy the device from one controlling
    // thread. A callback may stop its own reader or destroy the device: the
    // thread that runs it is then not waited for, it ends once the callback
    // returns (after a destruction it frees what is left of the device
    // itself). After such a stop, the next start or destruction must come
    // from another thread. The readers work on the device's state record, so
    // moving the device moves its running readers with it: they go on
    // delivering and are stopped through the object moved to.
    //
    // A callback must not throw: the reader does not catch what it throws,
    // so an exception that leaves a callback leaves the worker thread's
    // function and ends the program (std::terminate). Catch inside the
    // callback whatever it may throw and keep what is to be reported. The
    // same holds for the logger (see Logger).
    //
    // After begin(), each running reader also checks about once a second, with
    // one 3-byte read, that the chip still holds the recorded mode and units: a
    // chip that restarted on its own (a brown-out, a watchdog reset) is back in
    // Config with its power-on settings and answers every read with zeros. On
    // a mismatch the device logs a warning, counts it in
    // Diagnostics::unexpected_resets and reconnects, which writes the recorded
    // configuration again. In a fusion mode an all-zero quaternion or gravity
    // vector is never delivered (a measuring chip cannot give one): the read
    // counts as failed and the check runs at once.
    //
    // While a configuration operation has register page 1 selected or takes
    // the chip through Config (the settings, motion events, routing, unique
    // ID, placement, clock, offsets, self-test, begin), every other thread's
    // register access waits for it to end, the readers' included: a reader's
    // cycle comes late by that much, and every reading delivered is one the
    // chip measured.

    using AllDataCallback = std::function<void(const AllData&)>;
    using RawDataCallback = std::function<void(const RawSensorData&)>;
    /// The timed forms: the second argument is the reading's time stamp, in
    /// nanoseconds of CLOCK_MONOTONIC (the clock of std::chrono::steady_clock
    /// on Linux), taken as the bus transaction that produced the reading
    /// completed. For the interrupt-driven reader on a GPIO line it is the
    /// time the edge was seen, just before the reading's transaction.
    using TimedAllDataCallback = std::function<void(const AllData&, std::int64_t timestampNs)>;
    using TimedRawDataCallback =
        std::function<void(const RawSensorData&, std::int64_t timestampNs)>;

    /// Read all outputs in one 45-byte burst every 1/rateHz seconds and pass
    /// each reading to `callback` (an empty callback reads and drops). The
    /// cycles keep fixed deadlines, each one period after the previous one,
    /// so a late wake-up does not lower the rate; a cycle that ends past its
    /// deadline is followed at once by the next, and one that ends a whole
    /// period or more late starts the schedule afresh from then (the missed
    /// cycles are dropped, not read in a burst). With auto-calibration armed this reader also
    /// saves the calibration file once the chip reports full calibration.
    /// Returns false, discarding `callback`, when the reader already runs,
    /// and when the rate gives no usable period: zero, NaN, infinite, or so
    /// small that the period does not fit a 64-bit count of nanoseconds. A
    /// negative rate runs without sleeping.
    bool startAsyncReading(double rateHz, AllDataCallback callback);
    /// startAsyncReading with each reading's time stamp.
    bool startAsyncReadingTimed(double rateHz, TimedAllDataCallback callback);

    /// Stop the all-data reader; returns once its worker has ended (a
    /// sleeping worker is woken at once). Does nothing when it is stopped.
    void stopAsyncReading();

    /// The raw accelerometer, magnetometer and gyroscope triple in one 18-byte
    /// burst, with the same rules as startAsyncReading (no calibration save).
    bool startRawAsyncReading(double rateHz, RawDataCallback callback);
    /// startRawAsyncReading with each reading's time stamp.
    bool startRawAsyncReadingTimed(double rateHz, TimedRawDataCallback callback);

    /// Stop the raw reader; returns once its worker has ended.
    void stopRawAsyncReading();

    /// Read the raw triple on every rising edge of sysfs GPIO line `gpioPin`
    /// (exported, set to input and rising edges, its value file opened and
    /// armed, all before the start returns, so an edge from then on is read;
    /// unexported at the stop). On a device whose Transport is open the
    /// reader ignores GPIO: it waits for the Transport's interrupt source
    /// (Transport::waitForInterrupt) when it has one, and otherwise reads
    /// every 10 ms. If the line's value file cannot be opened the start
    /// logs an error (then the pin, the path and the cause, as
    /// interruptLineError() gives them) and returns true with the reader
    /// ended by itself; a line that goes away while it runs is logged once
    /// as a Warning and ends it too. Returns false, discarding `callback`,
    /// when it already runs or the motion event reader runs (both own the
    /// INT pin).
    bool startInterruptDrivenReading(std::int32_t gpioPin, RawDataCallback callback);
    /// startInterruptDrivenReading with each reading's time stamp: on a GPIO
    /// line the time the edge was seen, otherwise the end of the transaction.
    bool startInterruptDrivenReadingTimed(std::int32_t gpioPin, TimedRawDataCallback callback);

    /// The same reader on line `lineOffset` of a GPIO character device:
    /// `chip` is a path ("/dev/gpiochip0"), a device name ("gpiochip0") or
    /// the chip's label ("pinctrl-bcm2711"). The line is requested as an
    /// input with rising-edge detection for the consumer "navlet", and each
    /// reading carries the kernel's time stamp of its edge (CLOCK_MONOTONIC).
    /// The line is released when the reader stops and when the device is
    /// destroyed. A missing chip or line, a line another program holds (the
    /// message names its consumer) or a chip the user may not open (the
    /// message names its path and "Permission denied") is logged as an
    /// error by the start, and the reader ends by itself, as when the sysfs
    /// value file cannot be opened. A chip removed under a running reader
    /// ends it.
    /// With data-ready interrupts enabled (setDataReadyInterrupts), every
    /// edge's reading is followed by a clear of the chip's interrupt, so
    /// the pin rises again for the next sample; this holds for the sysfs
    /// form too. The rules of start, stop and the Transport timed mode are
    /// those of the sysfs form.
    bool startInterruptDrivenReading(const std::string& chip, std::uint32_t lineOffset,
                                     RawDataCallback callback);
    bool startInterruptDrivenReadingTimed(const std::string& chip, std::uint32_t lineOffset,
                                          TimedRawDataCallback callback);
    /// The same on the line named `lineName` ("GPIO17"), the first found
    /// on /dev/gpiochip0, /dev/gpiochip1 and so on.
    bool startInterruptDrivenReading(const std::string& lineName, RawDataCallback callback);
    bool startInterruptDrivenReadingTimed(const std::string& lineName,
                                          TimedRawDataCallback callback);

    /// Stop the interrupt-driven reader; returns once its worker has ended
    /// (within about 100 ms when the line is idle).
    void stopInterruptDrivenReading();

    /// A motion event as the event reader hands it over: its kind and its
    /// time in nanoseconds of CLOCK_MONOTONIC (the kernel's time stamp of
    /// the edge on a GPIO character device; the time the edge was seen on
    /// sysfs; the end of the status read on a Transport).
    using MotionEventCallback = std::function<void(MotionEvent event, std::int64_t timestampNs)>;

    /// Wait for rising edges of the chip's INT pin on sysfs GPIO line
    /// `gpioPin`; on each, read INT_STA, clear the chip's interrupt
    /// (SYS_TRIGGER RST_INT) so the pin can rise again, and call `callback`
    /// once for each motion event bit set, in the order of their bits
    /// (data-ready bits are left out). On a GPIO line a pending interrupt
    /// is cleared when the reader starts (it would keep the pin high). On a
    /// device whose Transport is open the reader reads INT_STA every 10 ms
    /// instead, clearing it when a bit is set (the first read reports what
    /// was pending).
    /// The INT_STA read and the clear run between configuration operations,
    /// never inside one. A GPIO line that cannot be used is logged and the
    /// worker ends by itself, as with the interrupt-driven reader.
    ///
    /// The event reader and the interrupt-driven reader both own the INT pin
    /// and both clear it: one of them runs at a time. A start returns false,
    /// discarding `callback`, when the event reader already runs or the
    /// interrupt-driven reader runs (and startInterruptDrivenReading returns
    /// false while the event reader runs). The polling readers may run
    /// beside it.
    bool startMotionEventReading(std::int32_t gpioPin, MotionEventCallback callback);
    /// The same on line `lineOffset` of a GPIO character device (`chip` as
    /// for startInterruptDrivenReading: path, device name or label).
    bool startMotionEventReading(const std::string& chip, std::uint32_t lineOffset,
                                 MotionEventCallback callback);
    /// The same on the line named `lineName`, the first found on
    /// /dev/gpiochip0, /dev/gpiochip1 and so on.
    bool startMotionEventReading(const std::string& lineName, MotionEventCallback callback);
    /// Stop the event reader; returns once its worker has ended (a worker
    /// waiting for an edge is woken at once). Also done by the destructor.
    void stopMotionEventReading();
    /// True while the event reader runs.
    bool isMotionEventReading() const noexcept;

    /// Why the INT line named by the last start of the interrupt-driven or
    /// motion event reader could not be had, or why that reader lost it
    /// while running; empty when it got its line and still runs on it (or
    /// needs none, on an open Transport). A start opens its line before it
    /// returns, so this is set as soon as the start returns, beside the
    /// Error message logged then: a missing chip, line or value file, a
    /// line another program holds, a device the user may not open
    /// ("Permission denied", with its path). A line that goes away under a
    /// running reader (its GPIO chip removed, an expander unplugged) is
    /// logged once as a Warning; the reader then ends by itself, as after a
    /// failed start, and delivers nothing more.
    std::string interruptLineError() const;

    /// The chip's calibration offset block: registers 0x55 to 0x6A in address
    /// order, eleven signed 16-bit values, low byte first.
    using OffsetBlock = std::array<std::uint8_t, 22>;

    // --- Initialisation ------------------------------------------------------------
    //
    // Neither may run while a background reader of this device runs or another
    // thread uses it. Both block for about 0.75 s (0.78 s into AMG) on a chip
    // that answers.

    /// Open the bus, detect the chip, reset it, write the base configuration
    /// (normal power, page 0, default units) and the configuration recorded
    /// so far (clock source, axis placement and signs, and the offset block
    /// when one was set or read, and the sensors' settings set), exactly as a
    /// reconnection restores it; in AMG also the fastest data rates for the
    /// accelerometer and gyroscope when they have no settings of their own;
    /// then switch to `mode`. A
    /// device that never set them writes the chip's power-on values. With
    /// auto-calibration on, the calibration file is loaded afterwards (its
    /// outcome does not change the result).
    ///
    /// Detection probes the chip's identity for at most 100 tries or 1.5 s,
    /// whichever comes first (the same after the reset, counted from the
    /// reset), and never starts a reconnection: where nothing answers, begin
    /// gives up within about 1.5 s on every bus with one message, "BNO055 not
    /// detected. Found ID: 0x00". A chip that needs up to a second to boot is
    /// still found.
    ///
    /// False when the bus cannot be opened or no BNO055 answers before or
    /// after the reset (logged); true otherwise, also when a configuration
    /// write was lost. Does not throw for bus errors. Configuration operations
    /// of one device (this one, the setters below, the offsets, the automatic
    /// calibration save) run one at a time; a second waits for the first.
    bool begin(OpMode mode = OpMode::NDOF);

    /// Log "Performing hardware reset..." and run begin() again with the
    /// current operating mode.
    bool reset();

    // --- Operating mode and configuration -------------------------------------------
    //
    // Writes report no outcome: a write that fails for good is logged, counted
    // in the diagnostics and repaired by the reconnection it triggers, and the
    // call returns normally. Every value is recorded before it is written and
    // is written again after a reconnection. Run from one controlling thread.

    /// Switch the operating mode; blocks 7 ms (19 ms into Config). From a
    /// fusion mode into a non-fusion mode with sensor settings recorded (see
    /// setAccelConfig()), it passes through Config to write them again first.
    void setMode(OpMode mode);

    /// The chip's OPR_MODE register as it is now, read from the chip.
    /// Throws IMUError "Failed to get OPR_MODE" when the read fails for good.
    OpMode getMode();

    /// Put the chip into suspend through Config; blocks about 54 ms. The
    /// operating mode afterwards is Config: select one again with setMode().
    void enterSuspendMode();

    /// Wake the chip into the last mode set (Config after enterSuspendMode()
    /// alone); blocks about 37 ms (49 ms into Config).
    void enterNormalMode();

    /// Select the external crystal (true) or the internal oscillator as the
    /// clock source. Detours through Config and back: blocks about 26 ms.
    void setExtCrystalUse(bool use);

    /// Set the axis placement (AXIS_MAP_CONFIG). Detours through Config and
    /// back: blocks about 26 ms.
    void setAxisRemap(AxisMapConfig config);

    /// Route data-ready interrupts to the chip's INT pin: `sources` is a
    /// mask of DATA_READY_ACCEL, DATA_READY_MAG and DATA_READY_GYRO (other
    /// bits are ignored; 0 switches them off). Written to INT_MSK and INT_EN
    /// in page 1 through Config (blocks about 45 ms), recorded, and written
    /// again by begin and after a reconnection; a pending interrupt is
    /// cleared. The pin then rises when new data is ready and stays high
    /// until cleared, which the interrupt-driven reader does after each
    /// reading.
    void setDataReadyInterrupts(std::uint8_t sources);

    /// Set the axis signs (AXIS_MAP_SIGN). Detours through Config and back:
    /// blocks about 26 ms.
    void setAxisSign(AxisMapSign sign);

    // --- The sensors' own settings (register page 1) ---------------------------------
    //
    // Configuration operations like the ones above. A setter checks every
    // field first and throws std::invalid_argument, naming the field, for a
    // value the chip does not define (nothing is written then); otherwise it
    // records the setting, detours through Config, selects page 1, writes the
    // register, selects page 0 and switches back (blocks about 50 ms). The
    // recorded settings are written again by begin() and after every
    // reconnection. In the fusion modes the chip's fusion sets the sensors
    // it uses itself and overwrites these registers: a setting takes effect
    // in the non-fusion modes (AccOnly to AMG), and setMode() from a fusion
    // mode into one of them writes the recorded settings again on the way.
    // Without a setting of its own, begin(AMG) gives the accelerometer and
    // gyroscope their fastest rates (accelerometer ±4 g, 1000 Hz; gyroscope
    // ±2000 °/s, 523 Hz; both normal power).
    //
    // The getters read what the chip holds now (in a fusion mode the
    // fusion's values), selecting page 1 for the read (other threads'
    // register reads, the readers' included, wait until page 0 is selected
    // again): IMUError, or an empty optional, when the read fails for good.

    void setAccelConfig(const AccelConfig& config);
    AccelConfig getAccelConfig();
    std::optional<AccelConfig> getAccelConfigNoexcept() noexcept;

    void setGyroConfig(const GyroConfig& config);
    GyroConfig getGyroConfig();
    std::optional<GyroConfig> getGyroConfigNoexcept() noexcept;

    void setMagConfig(const MagConfig& config);
    MagConfig getMagConfig();
    std::optional<MagConfig> getMagConfigNoexcept() noexcept;

    // --- Motion events (register page 1) -----------------------------------------
    //
    // Configuration operations like the sensor settings: a setter checks every
    // field first and throws std::invalid_argument naming the field for a
    // value that does not fit the chip's register (nothing is written then),
    // records the register values, and writes them in a detour through Config
    // (blocks about 50 ms); begin() and every reconnection write the recorded
    // values again. Values between two codes are rounded to the nearest one.
    //
    // A threshold's scale depends on the sensor's range. The setters convert
    // with the range in effect in the recorded mode (in a fusion mode the
    // fusion's ±4 g and 2000 °/s; otherwise the range set with setAccelConfig
    // or setGyroConfig, or the power-on ±4 g and 2000 °/s): set the range
    // first. The getters read what the chip holds (one read of page 1, 0x08 to
    // 0x1F) and convert with the range it holds then. The scales:
    //
    //   accelerometer range             ±2 g     ±4 g     ±8 g     ±16 g
    //   any-/no-motion threshold LSB    3.91     7.81     15.63    31.25 mg (codes 0-255)
    //   high-g threshold LSB            7.81     15.63    31.25    62.5 mg  (codes 0-255)
    //     (exactly 1000/256, 1000/128, 1000/64, 1000/32 and 1000/16 mg)
    //   high-g duration                 (code + 1) × 2 ms, codes 0-255
    //   gyroscope range                 2000     1000     500      250     125 °/s
    //   high-rate threshold LSB         62.5     31.25    15.625   7.8125  3.90625 °/s
    //     (range / 32, codes 0-31; the threshold is code × LSB)
    //   gyro any-motion threshold LSB   1        0.5      0.25     0.125   0.0625 °/s
    //     (range / 2000, codes 0-127)
    //   high-rate duration              (code + 1) × 2.5 ms, codes 0-255
    //
    // Configuring an event does not enable it: enableMotionEvent() does.

    /// Accelerometer any-motion (ACC_AM_THRES, ACC_INT_Settings bits 0-4).
    void setAnyMotion(const AnyMotionConfig& config);
    AnyMotionConfig getAnyMotion();
    std::optional<AnyMotionConfig> getAnyMotionNoexcept() noexcept;

    /// Accelerometer no-/slow-motion (ACC_NM_THRES, ACC_NM_SET, and the axes
    /// in ACC_INT_Settings bits 2-4, shared with any-motion).
    void setNoMotion(const NoMotionConfig& config);
    NoMotionConfig getNoMotion();
    std::optional<NoMotionConfig> getNoMotionNoexcept() noexcept;

    /// Accelerometer high-g (ACC_HG_THRES, ACC_HG_DURATION, ACC_INT_Settings
    /// bits 5-7).
    void setHighG(const HighGConfig& config);
    HighGConfig getHighG();
    std::optional<HighGConfig> getHighGNoexcept() noexcept;

    /// Gyroscope any-motion (GYR_AM_THRES, GYR_AM_SET, GYR_INT_SETTING bits 0-2).
    void setGyroAnyMotion(const GyroAnyMotionConfig& config);
    GyroAnyMotionConfig getGyroAnyMotion();
    std::optional<GyroAnyMotionConfig> getGyroAnyMotionNoexcept() noexcept;

    /// Gyroscope high-rate (GYR_HR_X/Y/Z_SET, GYR_DUR_X/Y/Z, GYR_INT_SETTING
    /// bits 3-5). The hysteresis bits are written as 0.
    void setGyroHighRate(const GyroHighRateConfig& config);
    GyroHighRateConfig getGyroHighRate();
    std::optional<GyroHighRateConfig> getGyroHighRateNoexcept() noexcept;

    /// Enable (or disable) a motion event and route it to the INT pin: its
    /// bit in INT_EN and INT_MSK, beside the data-ready sources of
    /// setDataReadyInterrupts, which keeps the enabled motion events in turn.
    /// Recorded and written again by begin() and after a reconnection; a
    /// pending interrupt is cleared. Blocks about 45 ms.
    void enableMotionEvent(MotionEvent event, bool enabled = true);
    /// Whether the chip holds `event` enabled and routed to the pin (its
    /// INT_EN and INT_MSK bits); IMUError when the read fails for good.
    bool isMotionEventEnabled(MotionEvent event);

    // --- Sensor readout -----------------------------------------------------------------
    //
    // One bus transaction each, safe from any thread, no allocation on
    // success. Three styles: the plain form throws IMUError when the read
    // fails for good, the Noexcept form returns an empty optional, the
    // OrDefault form returns zeros (the identity for the quaternion). Vector
    // reads that fail retry for a few milliseconds and drop the frame without
    // resetting the chip; the temperature read ends in a reconnection first.

    Vector3 getAccelerometer();  ///< m/s²
    std::optional<Vector3> getAccelerometerNoexcept() noexcept;
    Vector3 getAccelerometerOrDefault() noexcept;

    Vector3 getMagnetometer();  ///< µT
    std::optional<Vector3> getMagnetometerNoexcept() noexcept;
    Vector3 getMagnetometerOrDefault() noexcept;

    Vector3 getGyroscope();  ///< rad/s
    std::optional<Vector3> getGyroscopeNoexcept() noexcept;
    Vector3 getGyroscopeOrDefault() noexcept;

    /// The chip's Euler angles, in radians: x = roll in [-π/2, π/2],
    /// y = pitch in (-π, π], z = heading in [0, 2π), as the chip delivers
    /// them. Convention: q = Rz(-heading) · Ry(roll) · Rx(pitch). The heading
    /// turns about z, clockwise seen from +z (as a compass), then the roll
    /// about the turned y axis, then the pitch about the twice-turned x axis.
    /// toEulerDegrees(getQuaternion()) uses another convention for the same
    /// orientation: its x is this pitch, its y this roll and its z
    /// 360° - this heading (see toEulerDegrees).
    Vector3 getEulerAngles();
    std::optional<Vector3> getEulerAnglesNoexcept() noexcept;
    Vector3 getEulerAnglesOrDefault() noexcept;

    Vector3 getLinearAcceleration();  ///< m/s²
    std::optional<Vector3> getLinearAccelerationNoexcept() noexcept;
    Vector3 getLinearAccelerationOrDefault() noexcept;

    Vector3 getGravity();  ///< m/s²
    std::optional<Vector3> getGravityNoexcept() noexcept;
    Vector3 getGravityOrDefault() noexcept;

    Quaternion getQuaternion();
    std::optional<Quaternion> getQuaternionNoexcept() noexcept;
    Quaternion getQuaternionOrDefault() noexcept;

    std::int8_t getTemperature();  ///< °C
    std::optional<std::int8_t> getTemperatureNoexcept() noexcept;
    std::int8_t getTemperatureOrDefault() noexcept;

    /// Accelerometer, magnetometer and gyroscope from one 18-byte burst.
    RawSensorData getRawSensorData();
    std::optional<RawSensorData> getRawSensorDataNoexcept() noexcept;

    /// Every output from one 45-byte burst.
    std::optional<AllData> getAllDataNoexcept() noexcept;

    // --- Identity and health --------------------------------------------------------
    //
    // The throwing form throws IMUError when the read fails for good, the
    // Noexcept form returns an empty optional.

    /// The chip's identities and revisions, one 7-byte read; safe from any thread.
    ChipInfo getChipInfo();
    std::optional<ChipInfo> getChipInfoNoexcept() noexcept;
    /// The result of the last self-test (the one at power-on unless
    /// runSelfTest() ran since); one register read, safe from any thread.
    SelfTestResult getSelfTestResult();
    std::optional<SelfTestResult> getSelfTestResultNoexcept() noexcept;
    /// What the chip is doing now; one register read, safe from any thread.
    SystemStatus getSystemStatus();
    std::optional<SystemStatus> getSystemStatusNoexcept() noexcept;
    /// The chip's error code; one register read, safe from any thread.
    SystemError getSystemError();
    std::optional<SystemError> getSystemErrorNoexcept() noexcept;
    /// The 16-byte unique identifier from register page 1: selects page 1,
    /// reads, selects page 0 again (blocks about 10 ms). A configuration
    /// operation; other threads' register reads wait meanwhile. Run from one
    /// controlling thread.
    UniqueId getUniqueId();
    std::optional<UniqueId> getUniqueIdNoexcept() noexcept;
    /// Run the chip's self-test: switch to Config, start it, wait while the
    /// chip reports it running (at most 1.5 s), read the result and switch
    /// back to the previous mode (also after a failure). A configuration
    /// operation; run from one controlling thread. Fails (IMUError "Self-test
    /// failed to complete", or an empty optional) when the chip cannot be
    /// told, the test does not end in time or the result cannot be read; a
    /// test that ran and found a broken sensor is a result, not a failure.
    SelfTestResult runSelfTest();
    std::optional<SelfTestResult> runSelfTestNoexcept() noexcept;

    // --- Calibration ------------------------------------------------------------------

    /// The four calibration levels; one register read, safe from any thread.
    /// Throws IMUError "Failed to get calibration status" when the read fails
    /// for good.
    CalibrationStatus getCalibrationStatus();

    /// Read the offset block from the chip, detouring through Config: blocks
    /// at least 51 ms (63 ms in Config); other threads' reads see a chip in
    /// Config meanwhile. On success fills `block` (or `offsets`), remembers
    /// the block for reconnection and returns true; on failure returns false
    /// and leaves `offsets` untouched. The previous mode is restored either
    /// way. Run from one controlling thread.
    bool getSensorOffsets(OffsetBlock& block);
    bool getSensorOffsets(Offsets& offsets);

    /// Write an offset block into the chip in one transaction, detouring
    /// through Config (same timing as getSensorOffsets()). The block is
    /// remembered first and written again after every reconnection, so a
    /// failed write is repaired later; it is only logged and counted.
    void setSensorOffsets(const OffsetBlock& block);
    void setSensorOffsets(const Offsets& offsets);

    // --- Calibration file and auto-calibration -------------------------------------
    //
    // The file is exactly the 22 bytes of the offset block. A relative path is
    // resolved against the working directory. Run from one controlling thread.

    /// Read the offsets from the chip and store them at `path`. The new file
    /// is written beside the target under a temporary name, flushed to disk
    /// and renamed over the target only when all of it was written, so an
    /// existing file stays intact when anything fails; it keeps the old
    /// file's permission bits and, as far as the process may give it, owner.
    /// What the process may not write is not replaced: a file it may not
    /// write (a read-only calibration) is refused like a failed open; a
    /// writable file in a folder it may not write is overwritten in place; a
    /// device node or FIFO at `path` is written into and stays. A symbolic
    /// link stays; the file it points to is saved (created if missing).
    /// False (logged) when the offsets cannot be read or the file cannot be
    /// opened or written.
    bool saveCalibrationFile(std::string_view path);

    /// Read the first 22 bytes of `path` and write them into the chip as with
    /// setSensorOffsets(). False (logged, chip untouched) when the file cannot
    /// be opened or holds fewer than 22 bytes.
    bool loadCalibrationFile(std::string_view path);

    /// Remember `path` and switch auto-calibration on: every begin() loads the
    /// file, and the all-data reader saves it once the chip is fully
    /// calibrated. Nothing is checked or opened here.
    void enableAutoCalibration(std::string_view path);

    /// Switch auto-calibration off; the path is kept.
    void disableAutoCalibration() noexcept;

    /// The private state record (defined inside the library).
    struct Impl;

private:
    friend struct ImplAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace navletlib
