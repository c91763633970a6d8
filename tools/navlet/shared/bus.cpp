// SPDX-License-Identifier: MIT
#include "bus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "calibration_file.hpp"
#include "exit_codes.hpp"
#include "fault_option.hpp"
#include "lasting_chip.hpp"
#include "numbers.hpp"

namespace navlet::cli {

namespace {

// Turns the bus options of a command line into a started device. addBusOptions fills a BusOptions;
// Connection::open then checks the path, reads any calibration file, picks I2C, a serial port or
// the built-in virtual chip, starts the device, and applies offsets, sensor options and simulated
// faults in that order. The library's messages gather in a LogCollector behind a lock, and open
// searches them to word its errors. wireVirtualInt has to come before open, since it decides how
// the virtual chip is connected.
struct ModeName {
    std::string_view name;
    navletlib::OpMode mode;
};

// This one table serves parseMode, modeName and the choices of --mode, so a mode added here is
// known to all three. The count has to grow with it: too small does not compile, and too large
// leaves an entry with an empty name.
constexpr std::array<ModeName, 13> kModes{{
    {"config", navletlib::OpMode::Config},
    {"acconly", navletlib::OpMode::AccOnly},
    {"magonly", navletlib::OpMode::MagOnly},
    {"gyroonly", navletlib::OpMode::GyroOnly},
    {"accmag", navletlib::OpMode::AccMag},
    {"accgyro", navletlib::OpMode::AccGyro},
    {"maggyro", navletlib::OpMode::MagGyro},
    {"amg", navletlib::OpMode::AMG},
    {"imuplus", navletlib::OpMode::IMUPlus},
    {"compass", navletlib::OpMode::Compass},
    {"m4g", navletlib::OpMode::M4G},
    {"ndof_fmc_off", navletlib::OpMode::NDOF_FMC_Off},
    {"ndof", navletlib::OpMode::NDOF},
}};

std::string_view levelName(navletlib::LogLevel level) {
    switch (level) {
        case navletlib::LogLevel::Info:
            return "info";
        case navletlib::LogLevel::Warning:
            return "warning";
        case navletlib::LogLevel::Error:
            return "error";
    }
    // Reached only by a value outside the cases above. Without a default case, compilers can warn
    // about a level that was added but not named.
    return "message";
}

}  // namespace

// The match is exact and case-sensitive: "ndof" is found, "NDOF" is not.
std::optional<navletlib::OpMode> parseMode(std::string_view name) {
    for (const auto& m : kModes) {
        if (m.name == name)
            return m.mode;
    }
    return std::nullopt;
}

// The returned view points at a string literal, so it stays valid for the whole run and may be
// kept.
std::string_view modeName(navletlib::OpMode mode) {
    for (const auto& m : kModes) {
        if (m.mode == mode)
            return m.name;
    }
    return "unknown";
}

std::optional<navletsim::MotionParams> parseScenario(std::string_view name, unsigned stepMs) {
    // Rates that show on a plot within a few seconds.
    if (name == "still")
        return navletsim::MotionParams::still();
    if (name == "turning")
        return navletsim::MotionParams::turning(30);
    if (name == "tumbling")
        return navletsim::MotionParams::tumbling(30);
    if (name == "shaking") {
        // Lying flat, shaken along X at 2 Hz with about 1 g: slopes of up
        // to about 130 mg per 10 ms sample.
        auto p = navletsim::MotionParams::still();
        // A sine of amplitude 10 at 2 Hz changes by at most 2π · 2 · 10, about 126 per second or
        // 1.26 per 10 ms. In m/s² that is the roughly 130 mg named above, so changing either
        // number changes the slope.
        p.linearAmplitude = 10;
        p.linearFrequencyHz = 2;
        return p;
    }
    // The only scenario that uses stepMs. Dividing by 1000.0 keeps fractions of a second: 500
    // gives 0.5, where whole-number division would give 0.
    if (name == "calibration-dance")
        return navletsim::MotionParams::calibrationDance(stepMs / 1000.0);
    return std::nullopt;
}

// Every name but "ramp" gives Motion, so a misspelt one is not noticed here; --sim-calibration
// accepts just the two names.
navletsim::CalibrationModel parseCalibrationModel(std::string_view name) {
    return name == "ramp" ? navletsim::CalibrationModel::Ramp : navletsim::CalibrationModel::Motion;
}

// The options are bound to the fields of o, so o must outlive the parsing of the command. The
// values already in o serve as the defaults.
void addBusOptions(CLI::App& command, BusOptions& o) {
    const std::string bus = "Bus (without --i2c or --uart: the built-in virtual chip)";
    auto* i2c = command.add_option("--i2c", o.i2c, "I2C character device, e.g. /dev/i2c-1")
                    ->check(pathCheck())
                    ->type_name("DEV")
                    ->group(bus);
    addI2cAddressOption(command, o.address)->needs(i2c)->group(bus);
    auto* uart = command.add_option("--uart", o.uart, "serial port, e.g. /dev/ttyUSB0")
                     ->check(pathCheck())
                     ->type_name("DEV")
                     ->excludes(i2c)
                     ->group(bus);
    // Excludes --i2c but does not need --uart, because the virtual chip's line is paced by this
    // rate as well.
    addWholeOf(command, "--baud", o.baud, {9600u, 115200u},
               "serial line rate (also paces the built-in virtual chip)")
        ->default_str(std::to_string(o.baud))
        ->excludes(i2c)
        ->group(bus);
    command.add_flag("--low-latency", o.lowLatency, "ask the serial driver for low-latency mode")
        ->needs(uart)
        ->group(bus);
    std::vector<std::string> modes;
    for (const auto& m : kModes)
        modes.emplace_back(m.name);
    command.add_option("--mode", o.mode, "operating mode to start the chip in")
        ->check(CLI::IsMember(modes))
        ->capture_default_str();
    // The check only refuses an empty path. The file itself is read in Connection::open, where
    // --force also takes effect.
    command
        .add_option("--offsets", o.offsetsFile,
                    "calibration file (22 bytes) to load after start-up")
        ->check(pathCheck())
        ->type_name("FILE");
    command.add_flag("--force", o.force,
                     "load a calibration file even when its radii are out of the chip's range");
    command.add_flag("-v,--verbose", o.verbose, "show the library's messages as they come");
    addSensorOptions(command, o.sensors);
    // The built-in virtual chip, for demos and tests. (A hidden option's
    // errors would lose its name: these are shown in a group of their own.)
    const std::string simGroup = "Built-in virtual chip (without --i2c or --uart)";
    command
        .add_option("--sim-scenario", o.simScenario,
                    "its motion: still, turning, tumbling, shaking or calibration-dance")
        ->check(CLI::IsMember({"still", "turning", "tumbling", "shaking", "calibration-dance"}))
        ->group(simGroup);
    command
        .add_option("--sim-calibration", o.simCalibration,
                    "its calibration levels: motion or ramp (as navlet sim --calibration)")
        ->check(CLI::IsMember({"motion", "ramp"}))
        ->group(simGroup);
    addWhole(command, "--sim-calibration-step", o.simCalibrationStepMs, 0, kMaxCalibrationStepMs,
             "as navlet sim --calibration-step")
        ->type_name("MS")
        ->group(simGroup);
    command
        .add_option("--sim-fault", o.simFaults,
                    "inject a fault, as navlet sim --fault (see navlet sim --help; repeatable)")
        ->check(faultCheck())
        ->type_name("FAULT")
        ->group(simGroup);
    command.add_flag("--sim-no-noise", o.simNoNoise, "its outputs without a real chip's noise")
        ->group(simGroup);
    command.add_option("--sim-seed", o.simSeed, "the seed of its noise and random faults")
        ->type_name("N")
        ->group(simGroup);
    auto* replay =
        command
            .add_option("--sim-replay", o.simReplay,
                        "the built-in chip replays this recording (navlet record) in its mode")
            ->type_name("FILE")
            ->group(simGroup);
    command.add_flag("--sim-replay-loop", o.simReplayLoop, "start the recording again at its end")
        ->needs(replay)
        ->group(simGroup);
}

// The text is copied, as the view may not outlive the call. The lock also covers the printing, so
// lines from several threads appear in the order they are stored.
void LogCollector::add(navletlib::LogLevel level, std::string_view text) {
    std::lock_guard lock(m_);
    messages_.emplace_back(level, std::string(text));
    if (verbose_) {
        std::fprintf(stderr, "navletlib %.*s: %.*s\n", static_cast<int>(levelName(level).size()),
                     levelName(level).data(), static_cast<int>(text.size()), text.data());
    }
}

std::size_t LogCollector::count() const {
    std::lock_guard lock(m_);
    return messages_.size();
}

std::size_t LogCollector::problems() const {
    std::lock_guard lock(m_);
    std::size_t n = 0;
    for (const auto& [level, text] : messages_) {
        if (level != navletlib::LogLevel::Info)
            ++n;
    }
    return n;
}

// Returns the message logged right after the first one that starts with prefix, or an empty
// string. A match on the very last message does not count, having no successor. Writing the bound
// as i + 1 keeps an empty list from wrapping below zero.
std::string LogCollector::following(std::string_view prefix) const {
    std::lock_guard lock(m_);
    for (std::size_t i = 0; i + 1 < messages_.size(); ++i) {
        if (messages_[i].second.starts_with(prefix))
            return messages_[i + 1].second;
    }
    return {};
}

// An error wins over a warning even when the warning came later: the first pass looks for errors
// from the newest back, and only if there are none does the second look for warnings.
std::string LogCollector::lastProblem() const {
    std::lock_guard lock(m_);
    for (const auto wanted : {navletlib::LogLevel::Error, navletlib::LogLevel::Warning}) {
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            if (it->first == wanted)
                return it->second;
        }
    }
    return {};
}

// CLI11 takes an empty string from a validator as a pass and other text as the error to show.
// Whether the path exists is not asked here.
CLI::Validator pathCheck() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            return text.empty() ? "empty; it names no device, file or line" : "";
        },
        "PATH");
}

void complain(std::string_view message) {
    std::fprintf(stderr, "navlet: %.*s\n", static_cast<int>(message.size()), message.data());
}

// Returns an empty string when access is granted, else the system's reason. Existence is asked
// first, so a missing path is told apart from missing rights, and errno is read before another
// call can change it.
std::string accessProblem(const std::string& path, bool write) {
    if (::access(path.c_str(), F_OK) != 0)
        return std::strerror(errno);
    if (::access(path.c_str(), write ? (R_OK | W_OK) : R_OK) != 0)
        return std::strerror(errno);
    return {};
}

std::string deviceKindProblem(const std::string& path, bool serial) {
    // An I2C device is only looked at, not opened. A failing stat gives no problem here, so that
    // the later opening reports it.
    if (!serial) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode))
            return "not an I2C character device";
        return {};
    }
    // Non-blocking, so that a port waiting for its carrier does not hang here.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The port has to be opened briefly, since isatty needs a descriptor. O_NOCTTY keeps it from
    // becoming the program's controlling terminal.
    if (fd < 0)
        return std::strerror(errno);
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal ? std::string() : "not a serial port";
}

// log_ reads verbose from the member, as the parameter has been moved from by then. This needs
// options_ to be declared before log_ in the class.
Connection::Connection(BusOptions options)
    : options_(std::move(options)), log_(std::make_shared<LogCollector>(options_.verbose)) {}

Connection::~Connection() {
    // The device stops its readers and closes the port while the responder
    // still answers.
    device_.reset();
    responder_.reset();
}

// Returns an empty string when the line is accepted, and also for a real bus, where nothing is to
// be wired. Otherwise the text says which lines would do. Success sets virtualInt_, which makes
// open() use the in-process transport instead of a pseudo-terminal.
std::string Connection::wireVirtualInt(const std::string& chip, const std::string& line) {
    if (!options_.virtualChip())
        return {};
    constexpr const char* kPath = "/dev/gpiochip0";
    constexpr const char* kLabel = "pinctrl-bcm2711";
    constexpr unsigned kLines = 54;
    bool found = false;
    if (chip.empty()) {
        const auto n = line.starts_with("GPIO") ? parseWhole(line.substr(4)) : std::nullopt;
        // Printing the number again and comparing refuses other spellings: GPIO17 passes, while
        // GPIO017 fails because 17 does not print as 017.
        found = n && *n < kLines && std::to_string(*n) == line.substr(4);
    } else if (chip == kPath || chip == "gpiochip0" || chip == kLabel) {
        // With a chip named, the line must be a plain number from 0 to 53; a name such as GPIO17
        // is taken only without a chip.
        const auto n = parseWhole(line);
        found = n && *n < kLines;
    }
    if (!found) {
        return std::string("the virtual chip's INT pin can be wired to ") + kPath + " (" + kLabel +
               "), lines 0 to 53 or GPIO0 to GPIO53";
    }
    virtualInt_ = true;
    return {};
}

// Text without a colon is a line name alone, with no chip and no offset. Otherwise the last colon
// splits it: "/dev/gpiochip0:17" gives that chip and offset 17, while ":17" and "gpiochip0:abc"
// give nothing.
std::optional<IrqLine> parseIrqLine(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return IrqLine{{}, text, std::nullopt};
    IrqLine irq{text.substr(0, colon), text.substr(colon + 1), std::nullopt};
    const auto offset = parseWhole(irq.line);
    // The upper bound is tested before the cast, so the offset is never cut to 32 bits.
    if (irq.chip.empty() || !offset || *offset > UINT32_MAX)
        return std::nullopt;
    irq.offset = static_cast<std::uint32_t>(*offset);
    return irq;
}

std::string Connection::describe() const {
    if (!options_.i2c.empty()) {
        return options_.i2c + " (I2C, address " + hexByte(options_.address) + ")";
    }
    const std::string line = "UART, " + std::to_string(options_.baud) + " baud";
    if (!options_.uart.empty())
        return options_.uart + " (" + line + ")";
    if (virtualInt_)
        return "the built-in virtual chip (in process, its INT pin wired)";
    // Before open() has made the responder there is no path yet, so a general name stands in.
    const std::string path =
        responder_ ? responder_->slavePath() : std::string("a pseudo-terminal");
    return "the built-in virtual chip on " + path + " (" + line + ")";
}

// Empty in verbose mode, where the messages have already been printed as they came.
std::string Connection::problemSuffix() const {
    const std::string last = log_->lastProblem();
    if (options_.verbose || last.empty())
        return {};
    // With one message, the last problem is all there is to show.
    const std::size_t count = log_->count();
    if (count <= 1)
        return ": " + last;
    return ": " + last + " (--verbose shows all " + std::to_string(count) + " library messages)";
}

// Returns kExitOk or the program's exit status. Each failure has already been reported on stderr,
// so the caller need not print it again.
int Connection::open() {
    mode_ = parseMode(options_.mode).value_or(navletlib::OpMode::NDOF);

    // A device that is not there is named at once, before any retries.
    const std::string& path = options_.i2c.empty() ? options_.uart : options_.i2c;
    if (!path.empty()) {
        if (const std::string why = accessProblem(path, true); !why.empty()) {
            complain(std::string("cannot open ") +
                     (options_.i2c.empty() ? "serial port " : "I2C device ") + path + ": " + why);
            return kExitNoDevice;
        }
        if (const std::string why = deviceKindProblem(path, !options_.uart.empty()); !why.empty()) {
            complain(path + ": " + why);
            return kExitNoDevice;
        }
    }
    // Read before the device is touched, so a bad file ends the program without starting the chip.
    std::optional<navletlib::BNO055::OffsetBlock> offsets;
    if (!options_.offsetsFile.empty()) {
        auto read = readCalibrationFile(options_.offsetsFile, options_.force);
        if (const auto* why = std::get_if<std::string>(&read)) {
            complain(*why);
            return kExitBadFile;
        }
        offsets = std::get<navletlib::BNO055::OffsetBlock>(read);
    }

    // The built-in virtual chip, replaying a recording when one is given.
    const auto builtInChip = [&]() -> int {
        const auto motion = parseScenario(options_.simScenario, options_.simCalibrationStepMs)
                                .value_or(navletsim::MotionParams{});
        // Levels rise from the chip's power-on, that is from the reset
        // begin() performs.
        chip_ = lastingChip(motion, parseCalibrationModel(options_.simCalibration),
                            std::chrono::milliseconds(options_.simCalibrationStepMs),
                            ChipSeeding{!options_.simNoNoise, options_.simSeed});
        if (!options_.simReplay.empty()) {
            if (const std::string why =
                    replayInto(*chip_, options_.simReplay, options_.simReplayLoop);
                !why.empty()) {
                complain(why);
                return kExitBadFile;
            }
        }
        return kExitOk;
    };
    if (!options_.i2c.empty()) {
        device_.emplace(options_.address, options_.i2c);
    } else if (virtualInt_) {
        if (const int status = builtInChip(); status != kExitOk) {
            return status;
        }
        auto transport = std::make_unique<navletsim::SimTransport>(chip_, "built-in");
        // Has to happen before the next statement, which moves the transport into the device and
        // leaves this pointer empty.
        transport->probe()->interrupts = true;
        device_.emplace(std::unique_ptr<navletlib::Transport>(std::move(transport)));
    } else {
        navletlib::BNO055::UARTConfig config;
        config.baud_rate = static_cast<std::int32_t>(options_.baud);
        config.low_latency = options_.lowLatency;
        if (!options_.uart.empty()) {
            config.device = options_.uart;
        } else {
            if (const int status = builtInChip(); status != kExitOk) {
                return status;
            }
            // The responder comes first because its slavePath() is the port the device is told to
            // open.
            responder_ =
                std::make_unique<navletsim::UartResponder>(chip_, lastingLine(options_.baud));
            config.device = responder_->slavePath();
        }
        device_.emplace(config);
    }
    // Set before begin(), as the search for the reason of a failed opening depends on the messages
    // logged there. The lambda holds its own shared pointer, so the collector lives as long as the
    // logger does.
    device_->setLogger(
        [log = log_](navletlib::LogLevel level, std::string_view text) { log->add(level, text); });

    if (!device_->begin(mode_)) {
        // The device could not even be opened: the system's reason, as the
        // library gives it after its own message.
        const bool i2c = !options_.i2c.empty();
        if (const std::string why =
                log_->following(i2c ? "Failed to open I2C device: " : "Failed to open UART port: ");
            !why.empty()) {
            complain(std::string("cannot open ") + (i2c ? "I2C device " : "serial port ") + why);
            return kExitNoDevice;
        }
        complain("no BNO055 answered on " + describe() + problemSuffix());
        return kExitNoDevice;
    }
    // Loaded only now because begin() resets the chip, and a reset would discard offsets written
    // earlier.
    if (offsets)
        device_->setSensorOffsets(*offsets);
    if (const std::string why = applySensorOptions(*device_, options_.sensors); !why.empty()) {
        complain(why + " on " + describe() + problemSuffix());
        return kExitFailed;
    }
    if (chip_ && !options_.simFaults.empty()) {
        // Those due now are armed before the first read; the rest later.
        std::vector<FaultEvent> later;
        for (const auto& text : options_.simFaults) {
            // std::get throws if parseFault returned something other than an event, so the texts
            // must have been checked before; --sim-fault does that with faultCheck().
            const auto event = std::get<FaultEvent>(parseFault(text));
            if (event.at.count() == 0)
                armFault(*chip_, event);
            else
                later.push_back(event);
        }
        // The timer gets only the events with a start time above zero, and none is made when the
        // list is empty.
        if (!later.empty())
            faultTimer_ = std::make_unique<FaultTimer>(chip_, std::move(later));
    }
    return kExitOk;
}

}  // namespace navlet::cli
