// SPDX-License-Identifier: MIT
// The bus choice shared by every subcommand that talks to a chip, and the
// connection it leads to: a real I2C or serial device, or the built-in
// virtual chip reached over a pseudo-terminal with the real serial code.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/sim_transport.hpp"
#include "navletsim/uart_responder.hpp"
#include "sensor_options.hpp"

namespace navlet::cli {

/// The longest step of the virtual chip's calibration ramp, in ms.
inline constexpr unsigned kMaxCalibrationStepMs = 3'600'000;

struct BusOptions {
    std::string i2c;              ///< I2C character device, empty for none
    std::uint8_t address = 0x28;  ///< chip address on I2C
    std::string uart;             ///< serial port, empty for none
    unsigned baud = 115200;       ///< serial line rate (also the virtual chip's)
    bool lowLatency = false;
    std::string mode = "ndof";  ///< operating mode begin() selects
    std::string offsetsFile;    ///< calibration file loaded after begin(), empty for none
    bool force = false;         ///< load a calibration file whose radii are out of range
    bool verbose = false;       ///< show the library's messages as they come
    SensorOptions sensors;      ///< the sensors' settings written after begin()

    // The built-in virtual chip (hidden options, for tests and demos).
    std::string simScenario = "tumbling";
    std::string simCalibration = "motion";  ///< the model of the calibration levels
    unsigned simCalibrationStepMs = 1000;
    std::vector<std::string> simFaults;    ///< armed once the chip is up
    bool simNoNoise = false;               ///< outputs without the sensors' noise
    std::optional<std::uint64_t> simSeed;  ///< seed of the noise and the faults' draws
    std::string simReplay;                 ///< a recording the chip replays, empty for none
    bool simReplayLoop = false;

    bool virtualChip() const noexcept { return i2c.empty() && uart.empty(); }
};

/// Adds --i2c, --address, --uart, --baud, --low-latency, --mode, --offsets,
/// --force, --verbose, the sensor settings and the hidden --sim-* options to
/// a subcommand.
void addBusOptions(CLI::App& command, BusOptions& options);

/// Operating modes by their lower-case names ("ndof", "amg", ...).
std::optional<navletlib::OpMode> parseMode(std::string_view name);
std::string_view modeName(navletlib::OpMode mode);

/// Motion of the virtual chip by scenario name: still, turning, tumbling,
/// shaking, calibration-dance (one step of the dance `stepMs` long).
std::optional<navletsim::MotionParams> parseScenario(std::string_view name, unsigned stepMs = 1000);

/// The model of the calibration levels by name: motion or ramp.
navletsim::CalibrationModel parseCalibrationModel(std::string_view name);

/// Collects the library's messages (from any thread) and, when verbose,
/// echoes them to standard error as they come.
class LogCollector {
public:
    explicit LogCollector(bool verbose) : verbose_(verbose) {}
    void add(navletlib::LogLevel level, std::string_view text);
    std::size_t count() const;
    /// The last error (or, failing that, warning) message; empty when none.
    std::string lastProblem() const;
    /// Warnings and errors since the start.
    std::size_t problems() const;
    /// The message logged right after the first one that starts with
    /// `prefix`; empty when there is none.
    std::string following(std::string_view prefix) const;

private:
    bool verbose_;
    mutable std::mutex m_;
    std::vector<std::pair<navletlib::LogLevel, std::string>> messages_;
};

class FaultTimer;

/// One chip on the chosen bus. Member order makes the device go before the
/// virtual chip's responder it talks to.
class Connection {
public:
    explicit Connection(BusOptions options);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Checks the bus, brings the chip up with begin() and loads --offsets.
    /// On failure prints one line to standard error and returns the exit
    /// code; kExitOk on success.
    int open();

    navletlib::BNO055& device() { return *device_; }
    /// The virtual chip, or null on real hardware.
    navletsim::VirtualChip* virtualChip() const noexcept { return chip_.get(); }
    const LogCollector& log() const noexcept { return *log_; }
    /// "/dev/i2c-1 (I2C, address 0x28)" and the like.
    std::string describe() const;
    /// " (last library message: ...)" or a hint to use --verbose; for
    /// appending to a failure line.
    std::string problemSuffix() const;
    navletlib::OpMode mode() const noexcept { return mode_; }

    /// On the virtual chip, before open(): its INT pin wired as on a board,
    /// to a line of /dev/gpiochip0 labelled "pinctrl-bcm2711" with lines
    /// GPIO0 to GPIO53, where `chip` (path, name or label; empty with a line
    /// name) and `line` (an offset, or a name such as "GPIO17") must find
    /// it. The chip is then reached in process, through a Transport that
    /// offers the pin's edges to the library's INT-line readers. Empty on
    /// success, otherwise why not. Does nothing on real hardware.
    std::string wireVirtualInt(const std::string& chip, const std::string& line);

private:
    BusOptions options_;
    navletlib::OpMode mode_ = navletlib::OpMode::NDOF;
    std::shared_ptr<LogCollector> log_;
    std::shared_ptr<navletsim::VirtualChip> chip_;
    std::unique_ptr<navletsim::UartResponder> responder_;
    /// The virtual chip's INT pin is wired: it is reached in process.
    bool virtualInt_ = false;
    std::optional<navletlib::BNO055> device_;
    /// The hidden --sim-fault events, armed at their at= after begin().
    std::unique_ptr<FaultTimer> faultTimer_;
};

/// An --irq value: CHIP:LINE (a chip path, name or label and a line offset)
/// or a line name alone.
struct IrqLine {
    std::string chip;                     ///< empty with a line name
    std::string line;                     ///< the offset's text, or the line name
    std::optional<std::uint32_t> offset;  ///< set with CHIP:LINE
};
/// Empty when `text` has a colon but no chip or no line number after it.
std::optional<IrqLine> parseIrqLine(const std::string& text);

/// Refuses an empty path: it names no device or file, and an empty --i2c
/// or --uart must not fall back to the built-in virtual chip.
CLI::Validator pathCheck();

/// Prints "navlet: <message>" as one line on standard error.
void complain(std::string_view message);

/// Why `path` cannot be used as a device or input file ("no such file or
/// directory", "permission denied"); empty when it can be opened for
/// reading (and writing, with `write`).
std::string accessProblem(const std::string& path, bool write);

/// Why an existing `path` is not a serial port (`serial`) or an I2C
/// character device; empty when it looks right.
std::string deviceKindProblem(const std::string& path, bool serial);

}  // namespace navlet::cli
