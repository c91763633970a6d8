// SPDX-License-Identifier: MIT
// VirtualChip: the simulated sensor behind a pseudo-terminal, for testing
// applications from Python with nothing but the module installed. The host
// side opens path() as a serial port (BNO055(UARTConfig(device=path))).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "fs_path.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/uart_responder.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace navletpy {

namespace {

using navletsim::FaultKind;
using navletsim::Match;
using navletsim::MotionParams;

// Lets Python create and steer a simulated sensor that answers on a pseudo-terminal. The free
// functions turn Python strings and numbers into simulator values and raise ValueError for what
// they do not accept. PtyChip holds the chip and the line behind shared pointers: start() puts a
// responder for the chip on the line, stop() drops it, and the settings go straight to the chip
// whether or not it is started. A `with` block starts the chip and gets a StartedChip, a copy on
// the same chip and line. bindSim registers both classes and their defaults.
std::chrono::milliseconds millis(double seconds, const char* what) {
    // The finite test is needed for NaN, which makes both comparisons false and would otherwise
    // reach llround. The upper bound keeps the result at 1e9 ms at most.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e6) {
        throw py::value_error(std::string(what) + " must be between 0 and 1e6 seconds");
    }
    // Rounds to the nearest millisecond: 0.03 s becomes 30 ms and 0.0004 s becomes 0.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

// Names are matched exactly, case included. calibrationModel() makes the reverse translation, so a
// new model needs a change in both.
navletsim::CalibrationModel calibrationFor(const std::string& model) {
    if (model == "motion") {
        return navletsim::CalibrationModel::Motion;
    }
    if (model == "ramp") {
        return navletsim::CalibrationModel::Ramp;
    }
    throw py::value_error("calibration must be 'motion' or 'ramp', not '" + model + "'");
}

/// The scenario's motion; without a rate the moving ones turn at the
/// model's default rate. `stepS`: one step of the calibration dance, in seconds.
MotionParams motionFor(const std::string& scenario, std::optional<double> rateDps, double stepS) {
    // Settled before the scenario is looked at, so a NaN rate is refused even for 'still', which
    // does not use it. Zero and negative rates pass.
    const double rate = rateDps.value_or(navletsim::DEFAULT_RATE_DPS);
    if (!std::isfinite(rate)) {
        throw py::value_error("rate_dps must be finite");
    }
    // A step of zero, which is also what anything under half a millisecond rounds to, becomes one
    // second for the dance.
    if (scenario == "calibration_dance") {
        return MotionParams::calibrationDance(stepS > 0 ? stepS : 1.0);
    }
    if (scenario == "still") {
        return MotionParams::still();
    }
    if (scenario == "turning") {
        return MotionParams::turning(rate);
    }
    if (scenario == "tumbling") {
        return MotionParams::tumbling(rate);
    }
    // Reached for an unknown name. The message lists the names by hand, so a new scenario must be
    // added here too.
    throw py::value_error(
        "scenario must be 'still', 'turning', 'tumbling' or 'calibration_dance', not '" + scenario +
        "'");
}

// Maps the Python name of a fault to the simulator's kind; some differ in wording, such as 'ff'
// for AllOnes. A new kind needs a row here and a mention in the error text and the inject_fault
// docstring.
FaultKind kindFor(const std::string& kind) {
    static constexpr std::pair<const char*, FaultKind> kKinds[] = {
        {"fail", FaultKind::Fail},
        {"silence", FaultKind::Silence},
        {"truncated", FaultKind::Truncated},
        {"wrong_length", FaultKind::WrongLength},
        {"garbage", FaultKind::Garbage},
        {"trickle", FaultKind::Trickle},
        {"late", FaultKind::Late},
        {"bit7", FaultKind::BitSeven},
        {"first_byte", FaultKind::FirstByte},
        {"ff", FaultKind::AllOnes},
        {"slip_right", FaultKind::SlipRight},
        {"slip_left", FaultKind::SlipLeft},
        {"random_bit", FaultKind::RandomBit},
        {"freeze", FaultKind::Freeze},
    };
    for (const auto& [name, value] : kKinds) {
        // The left side is a std::string, so this compares the characters and not two pointers.
        if (kind == name) {
            return value;
        }
    }
    throw py::value_error(
        "kind must be one of 'fail', 'silence', 'truncated', 'wrong_length', "
        "'garbage', 'trickle', 'late', 'bit7', 'first_byte', 'ff', 'slip_right', 'slip_left', "
        "'random_bit', 'freeze', not '" +
        kind + "'");
}

// Chooses which transactions a fault applies to; like the other names, these are case-sensitive.
Match matchFor(const std::string& match) {
    if (match == "any") {
        return Match::Any;
    }
    if (match == "reads") {
        return Match::Reads;
    }
    if (match == "writes") {
        return Match::Writes;
    }
    throw py::value_error("match must be 'any', 'reads' or 'writes', not '" + match + "'");
}

/// The Python VirtualChip. Copies share one chip and one terminal: the
/// StartedVirtualChip that a `with` block gets is a copy of the chip it
/// started.
class PtyChip {
public:
    // Durations are converted in the initialiser list, so a bad one raises before a chip exists.
    // By the time the body runs, calibrationStep_ is set, which stepSeconds() depends on.
    PtyChip(const std::string& scenario, std::optional<double> rateDps, unsigned baud,
            std::optional<double> bootTime, bool checkLine, const std::string& calibration,
            double calibrationStep, double charTimeout, bool noise,
            std::optional<std::uint64_t> seed)
        : baud_(baud),
          checkLine_(checkLine),
          charTimeout_(millis(charTimeout, "char_timeout")),
          calibrationStep_(millis(calibrationStep, "calibration_step")) {
        navletsim::ChipTiming timing;
        // Tests for presence, not for zero: boot_time=0.0 sets an instant start-up, while None
        // keeps the simulator's default.
        if (bootTime) {
            timing.boot = millis(*bootTime, "boot_time");
        }
        // The motion gets the step back from its rounded millisecond form, so the calibration
        // dance and the calibration model below use the same value, apart from the one-second
        // fallback for zero.
        chip_ = std::make_shared<navletsim::VirtualChip>(
            timing, motionFor(scenario, rateDps, stepSeconds()));
        chip_->setCalibrationModel(calibrationFor(calibration), calibrationStep_);
        chip_->setNoise(noise);
        // One seed feeds both the noise and the fault draws. A seed of 0 counts as given; None
        // leaves both sequences as the chip set them up.
        if (seed) {
            chip_->setNoiseSeed(*seed);
            chip_->setFaultSeed(*seed);
        }
        // Nothing here reads the transaction log or the produced samples:
        // keep neither, so that a chip may serve for days.
        chip_->setLogCapacity(0);
        chip_->setProducedCapacity(0);
    }

    // Opens the terminal on the first call and returns its path. While started, further calls
    // return the same path and create nothing.
    std::string start() {
        // A reference into the shared line, so the responder assigned below is at once visible to
        // every copy of this chip.
        std::unique_ptr<navletsim::UartResponder>& responder = line_->responder;
        if (!responder) {
            navletsim::UartOptions options;
            // The line settings are read anew at each start after a stop; they were fixed when
            // this object was constructed.
            options.baud = baud_;
            options.checkLine = checkLine_;
            options.charTimeout = charTimeout_;
            options.recordBytes = 0;
            try {
                // If construction throws, the assignment does not take place: the responder stays
                // null, running() stays false and start() can be tried again.
                responder = std::make_unique<navletsim::UartResponder>(chip_, options);
            } catch (const std::exception& e) {
                // Python sees a RuntimeError that says what failed, with the cause appended.
                throw std::runtime_error(std::string("cannot start the virtual chip: ") + e.what());
            }
        }
        return responder->slavePath();
    }

    // Joins the responder's thread and removes the terminal.
    void stop() { line_->responder.reset(); }

    // None while stopped. The test goes through the shared line, so stopping one copy changes the
    // answer of the others.
    std::optional<std::string> path() const {
        if (!line_->responder) {
            return std::nullopt;
        }
        return line_->responder->slavePath();
    }

    bool running() const noexcept { return line_->responder != nullptr; }

    // Replaces the current motion, including a held orientation. For 'calibration_dance' the step
    // is the one last set through this object.
    void setScenario(const std::string& scenario, std::optional<double> rateDps) {
        chip_->setMotion(motionFor(scenario, rateDps, stepSeconds()));
    }

    void setCalibrationModel(const std::string& model, double step) {
        // The name is checked before the step is stored, and millis() throws before the
        // assignment, so a refused call leaves both the stored step and the chip as they were.
        const auto which = calibrationFor(model);
        calibrationStep_ = millis(step, "step");
        chip_->setCalibrationModel(which, calibrationStep_);
    }

    std::string calibrationModel() const {
        return chip_->calibrationModel() == navletsim::CalibrationModel::Ramp ? "ramp" : "motion";
    }

    void holdOrientation(double roll, double pitch, double heading) {
        // Checked before the motion is touched: a refused orientation leaves the chip moving as it
        // did.
        if (!navletsim::canHold(roll, pitch, heading)) {
            throw py::value_error(
                "roll must be between -90 and 90 degrees, and every angle finite");
        }
        chip_->setMotion(MotionParams::held(roll, pitch, heading));
    }

    void setCalibration(int sys, int gyro, int accel, int mag) {
        // All four levels are checked before any is applied, so (3, 3, 3, 4) raises and changes
        // nothing.
        for (int level : {sys, gyro, accel, mag}) {
            if (level < 0 || level > 3) {
                throw py::value_error("calibration levels are 0 to 3");
            }
        }
        chip_->setCalibrationLevels(sys, gyro, accel, mag);
    }

    void injectFault(const std::string& kind, int count, const std::string& match, double delay,
                     double rate, int skip, std::optional<int> reg, std::optional<int> byte) {
        // Checked here and not in fault(), because failFor() shares that helper and takes no count
        // from its caller.
        if (count < 1) {
            throw py::value_error("count must be at least 1");
        }
        chip_->injectFault(fault(kind, match, delay, count, rate, skip, reg, byte));
    }

    void failFor(double seconds, const std::string& kind, const std::string& match, double delay,
                 double rate, int skip, std::optional<int> reg, std::optional<int> byte) {
        // The duration bounds this fault, so the count passed is a fixed 1. Both arguments are
        // built and checked before the chip is called; 0.5 seconds becomes 500 ms.
        chip_->failFor(millis(seconds, "seconds"),
                       fault(kind, match, delay, 1, rate, skip, reg, byte));
    }

    // These calls act on the chip and not on the terminal, so they work while stopped and their
    // effect does not depend on a responder.
    void clearFaults() { chip_->clearFaults(); }
    void setFaultSeed(std::uint64_t seed) { chip_->setFaultSeed(seed); }
    void setNoise(bool on) { chip_->setNoise(on); }
    bool noise() const { return chip_->noise(); }
    void setNoiseSeed(std::uint64_t seed) { chip_->setNoiseSeed(seed); }
    void freeze() { chip_->freezeOutputs(); }
    bool frozen() const { return chip_->outputsFrozen(); }

    // The 8-bit parameters make pybind11 refuse integers outside 0 to 255 with TypeError before
    // the call gets here.
    void setSelfTestFailures(std::uint8_t mask) { chip_->setSelfTestFailures(mask); }
    void setSystemError(std::uint8_t code) { chip_->setSystemError(code); }
    void setUniqueIdSeed(std::uint64_t seed) { chip_->setUniqueIdSeed(seed); }
    py::bytes uniqueId() const {
        const auto id = chip_->uniqueId();
        // The length is passed explicitly because the identifier may contain zero bytes, and
        // py::bytes copies the data before the local goes away.
        return py::bytes(reinterpret_cast<const char*>(id.data()), id.size());
    }

    // Python names the register first and the page second, while the chip takes them the other way
    // round. Both are 8-bit integers, so a swap would compile unnoticed.
    std::uint8_t peek(std::uint8_t reg, std::uint8_t page) const { return chip_->peek(page, reg); }

    // Loads the file first and hands it to the chip afterwards, so a file that cannot be loaded
    // leaves the present replay untouched.
    void setReplay(const std::optional<FsPath>& path, bool loop) {
        // Stays null when no path is given, which is how a replay is stopped.
        std::shared_ptr<const navletsim::Recording> recording;
        if (path) {
            try {
                recording = std::make_shared<const navletsim::Recording>(
                    navletsim::loadRecording(path->bytes));
            } catch (const std::runtime_error& e) {
                // Turned into ValueError because pybind11 would otherwise report a
                // std::runtime_error as RuntimeError.
                throw py::value_error(e.what());
            }
        }
        chip_->setReplay(std::move(recording), loop);
    }
    bool replayEnded() const { return chip_->replayEnded(); }

    // The count belongs to the responder, so it reads 0 while stopped and is gone after stop();
    // read it before leaving the `with` block.
    std::size_t frames() const { return line_->responder ? line_->responder->frames() : 0; }

    std::size_t unheardBytes() const {
        return line_->responder ? line_->responder->unheardBytes() : 0;
    }

private:
    // Builds and checks the whole fault before the chip sees it, so a bad argument leaves no
    // partly set fault behind. It is static because it needs nothing from the chip.
    static navletsim::Fault fault(const std::string& kind, const std::string& match, double delay,
                                  int count, double rate, int skip, std::optional<int> reg,
                                  std::optional<int> byte) {
        navletsim::Fault f;
        f.kind = kindFor(kind);
        f.match = matchFor(match);
        f.delay = millis(delay, "delay");
        f.count = count;
        // Written as a negated range so that NaN is refused as well. A rate of 1 is accepted and 0
        // is not.
        if (!(rate > 0 && rate <= 1)) {
            throw py::value_error("rate must be above 0 and at most 1");
        }
        f.rate = rate;
        // The number of matching transactions let through first: 2 makes the third one the first
        // that can be hit.
        if (skip < 0) {
            throw py::value_error("skip must not be negative");
        }
        f.skip = skip;
        // Taken as a plain int so that 256 or -1 gives this ValueError with its range, not
        // pybind11's general TypeError. None leaves the fault open to every register.
        if (reg) {
            if (*reg < 0 || *reg > 0xFF) {
                throw py::value_error("reg must be a register address, 0 to 0xFF");
            }
            f.reg = static_cast<std::uint8_t>(*reg);
        }
        if (byte) {
            // Depends on f.kind having been set above. With kind='fail', even byte=0 is refused,
            // because the test is whether a byte was given.
            if (!f.corrupts()) {
                throw py::value_error("byte applies to the corrupting kinds only");
            }
            // A negative number would wrap to a huge index in the unsigned conversion below.
            if (*byte < 0) {
                throw py::value_error("byte must not be negative");
            }
            f.byte = static_cast<std::size_t>(*byte);
        }
        return f;
    }

    /// The terminal, shared by the copies.
    struct Line {
        // The extra struct is what makes sharing work: copies point to the same Line, so a
        // responder put in or removed through one is seen by all. Null means stopped.
        std::unique_ptr<navletsim::UartResponder> responder;
    };

    // The stored milliseconds as seconds, for motionFor(): 1500 ms gives 1.5.
    double stepSeconds() const { return std::chrono::duration<double>(calibrationStep_).count(); }

    // Also handed to the responder, so the chip keeps its settings and faults when the terminal is
    // stopped and started again.
    std::shared_ptr<navletsim::VirtualChip> chip_;
    // Each newly constructed chip gets its own line, while a copy takes over the pointer. When the
    // last copy goes, the responder goes with it. It is declared after chip_, so it is released
    // first.
    std::shared_ptr<Line> line_ = std::make_shared<Line>();
    unsigned baud_;
    bool checkLine_;
    std::chrono::milliseconds charTimeout_;
    // Kept beside the chip because a later change to 'calibration_dance' needs the step again.
    std::chrono::milliseconds calibrationStep_;
};

/// A VirtualChip known to be started: what a `with` block gets. Its path is
/// the terminal it was started on (gone once the chip stops).
class StartedChip : public PtyChip {
public:
    // The base is copied before start() runs on the original. This works because the copy already
    // shares the line and so sees the new responder. If start() throws, no StartedChip comes into
    // being.
    explicit StartedChip(PtyChip& chip) : PtyChip(chip), path_(chip.start()) {}
    // Returns the stored text and not the line's state, so it stays a string after the chip has
    // stopped.
    const std::string& startedPath() const noexcept { return path_; }

private:
    std::string path_;
};

constexpr const char* kChipDoc =
    "A simulated BNO055 that answers the UART register protocol on a pseudo-terminal. start() "
    "returns "
    "the terminal's path, which BNO055(UARTConfig(device=path)) opens like a serial port. scenario "
    "is "
    "'still', 'turning' (about the vertical axis), 'tumbling' or 'calibration_dance' (the board "
    "rests on each face, then spins, a calibration_step each, over and over), the moving ones at "
    "rate_dps degrees a second (None: DEFAULT_RATE_DPS; hold_orientation() aims a still chip); "
    "baud paces the answers "
    "like a serial line of that speed (0: at once); boot_time is the chip's start-up time in "
    "seconds "
    "after a reset (None: the real chip's). Like the chip, it answers only a host whose terminal "
    "is set raw and 8N1 and, with baud set, at that rate (check_line=False answers any host); "
    "unheard_bytes counts what it could not understand, and it gives up on a request whose bytes "
    "come more than char_timeout seconds apart. calibration is 'motion' (the levels rise as the "
    "chip's own: gyro while still, accel from positions held still for calibration_step "
    "seconds, mag from turning) or 'ramp' (all rise by one every calibration_step seconds). "
    "noise: the outputs carry a real chip's noise (False: exact values); seed: the seed of the "
    "noise and of the faults' draws (None: the chip's own), so that a run repeats.";

}  // namespace

void bindSim(py::module_& m) {
    // Both classes exist before any signature names them.
    py::class_<PtyChip> chip(m, "VirtualChip", kChipDoc);
    // Naming PtyChip as the base gives Python the whole VirtualChip interface on the started
    // object; the base has to be registered first.
    py::class_<StartedChip, PtyChip> started(m, "StartedVirtualChip",
                                             "A started VirtualChip, as a `with VirtualChip(...) "
                                             "as chip:` block gets it: the same chip, "
                                             "with path the terminal it was started on.");
    // Types, keyword names and the PtyChip constructor's parameters must stay in the same order.
    // None reaches the optional parameters as an empty optional through pybind11/stl.h.
    chip.def(py::init<const std::string&, std::optional<double>, unsigned, std::optional<double>,
                      bool, const std::string&, double, double, bool,
                      std::optional<std::uint64_t>>(),
             "scenario"_a = "still", "rate_dps"_a = py::none(), "baud"_a = 0u,
             "boot_time"_a = py::none(), "check_line"_a = true, "calibration"_a = "motion",
             "calibration_step"_a = 1.0, "char_timeout"_a = 0.03, "noise"_a = true,
             "seed"_a = py::none())
        .def_readonly_static("DEFAULT_RATE_DPS", &navletsim::DEFAULT_RATE_DPS,
                             "The rate of the moving scenarios when none is given, in degrees a "
                             "second.")
        .def("start", &PtyChip::start, "Start answering; returns the terminal's path. Idempotent.")
        .def("stop", &PtyChip::stop, "Stop answering and remove the terminal. Idempotent.")
        .def_property_readonly(
            "path", &PtyChip::path,
            "The terminal's path while started, else None (a StartedVirtualChip, "
            "as `with` gives, has a str).")
        .def_property_readonly("running", &PtyChip::running)
        .def("set_scenario", &PtyChip::setScenario, "scenario"_a, "rate_dps"_a = py::none(),
             "Move as the scenario says from now on (rate_dps None: DEFAULT_RATE_DPS).")
        .def("hold_orientation", &PtyChip::holdOrientation, "roll"_a = 0.0, "pitch"_a = 0.0,
             "heading"_a = 0.0,
             "Hold the chip still in this orientation from now on, given as the chip's own Euler "
             "angles in degrees (roll -90 to 90, pitch and heading any angle); called again while "
             "a device reads, it moves the chip there at once. ValueError for a roll beyond 90 "
             "degrees or an angle that is not finite.")
        .def("set_calibration", &PtyChip::setCalibration, "sys"_a, "gyro"_a, "accel"_a, "mag"_a,
             "Calibration levels (0 to 3) the chip reports from now on.")
        .def("set_calibration_model", &PtyChip::setCalibrationModel, "model"_a, "step"_a = 1.0,
             "How the calibration levels move from now on: 'motion' (as the chip's own) or "
             "'ramp' (all rise by one every `step` seconds, whatever the motion).")
        .def_property_readonly("calibration_model", &PtyChip::calibrationModel,
                               "'motion' or 'ramp'.")
        .def("inject_fault", &PtyChip::injectFault, "kind"_a = "fail", "count"_a = 1,
             "match"_a = "any", "delay"_a = 0.0, "rate"_a = 1.0, "skip"_a = 0, "reg"_a = py::none(),
             "byte"_a = py::none(),
             "Spoil the next `count` matching transactions. kind: 'fail', 'silence', 'truncated', "
             "'wrong_length', 'garbage', 'trickle' (bytes `delay` s apart) or 'late' (held back "
             "`delay` s); the corruption of what a read returns (reads only; the registers keep "
             "their values): 'bit7' (bit 7 of a byte flipped), 'first_byte', 'ff' (a byte read "
             "as 0xFF), 'slip_right' or 'slip_left' (the rest of the read shifted by one bit), "
             "'random_bit'; or 'freeze' (the outputs stop changing until the chip is reset). "
             "match: 'any', 'reads' or 'writes'; reg: only transactions starting at this "
             "register; skip: matching transactions let through first (the Nth read: N - 1); "
             "rate: the probability a matching transaction is hit, drawn from the seeded "
             "sequence (set_fault_seed); byte: the byte of the read corruption hits (None: "
             "drawn).")
        .def("fail_for", &PtyChip::failFor, "seconds"_a, "kind"_a = "fail", "match"_a = "any",
             "delay"_a = 0.0, "rate"_a = 1.0, "skip"_a = 0, "reg"_a = py::none(),
             "byte"_a = py::none(),
             "Spoil every matching transaction for the next `seconds` seconds (at `rate`, "
             "see inject_fault).")
        .def("clear_faults", &PtyChip::clearFaults)
        .def("set_noise", &PtyChip::setNoise, "on"_a,
             "Whether the outputs carry a real chip's noise from now on (see noise).")
        .def_property_readonly(
            "noise", &PtyChip::noise,
            "True while the outputs carry a real chip's noise (the default): a few LSB on each "
            "sensor axis from the datasheet's noise densities and, in fusion modes, a small "
            "wander of the orientation that the Euler angles, gravity and linear acceleration "
            "follow. noise=False (or set_noise(False)) gives exact values, for tests.")
        .def("set_noise_seed", &PtyChip::setNoiseSeed, "seed"_a,
             "Seed the noise; the same seed repeats a run.")
        .def("set_fault_seed", &PtyChip::setFaultSeed, "seed"_a,
             "Start the sequence faults draw from (rates, the bytes and bits hit) again from "
             "`seed`; every chip starts from the same seed, so that a run repeats.")
        .def("freeze", &PtyChip::freeze,
             "Freeze the outputs now: they keep their values while the chip answers, until it "
             "is reset.")
        .def_property_readonly("frozen", &PtyChip::frozen,
                               "True while the outputs are frozen (until the next reset).")
        .def("set_self_test_failures", &PtyChip::setSelfTestFailures, "mask"_a,
             "Parts that fail every self-test from now on and after the next reset (bits: 0 "
             "accelerometer, 1 magnetometer, 2 gyroscope, 3 microcontroller); 0 lets all pass.")
        .def("set_system_error", &PtyChip::setSystemError, "code"_a,
             "The error code the chip reports (0 none, 1 to 10); any other than 0 also makes its "
             "system status 'system error'.")
        .def("set_unique_id_seed", &PtyChip::setUniqueIdSeed, "seed"_a,
             "Derive the chip's 16-byte unique identifier from `seed`.")
        .def_property_readonly("unique_id", &PtyChip::uniqueId,
                               "The chip's 16-byte unique identifier.")
        .def("peek", &PtyChip::peek, "reg"_a, "page"_a = 0,
             "A register's content, without a transaction.")
        .def("set_replay", &PtyChip::setReplay, "path"_a, "loop"_a = false,
             "Serve the recording in `path` (navlet record's MCAP file) register-exact at its "
             "recorded pace while the chip is in the recording's mode, from the first read in "
             "that mode on; other modes answer from the scenario. At the end the recording "
             "starts again (loop) or the scenario takes over. None stops a replay. Raises "
             "ValueError when the file cannot be used.")
        .def_static(
            "from_recording",
            [](const FsPath& path, bool loop, unsigned baud, bool checkLine) {
                // Repeats the constructor's defaults for calibration, step, timeout, noise and
                // seed by hand; change them here when the bound defaults above change. The
                // scenario is 'still', which is what answers when the recording does not.
                auto chip = std::make_unique<PtyChip>("still", 0.0, baud, std::nullopt, checkLine,
                                                      "motion", 1.0, 0.03, true, std::nullopt);
                // If the recording cannot be loaded this throws, and the unique_ptr frees the new
                // chip. On success the pointer passes ownership to Python.
                chip->setReplay(path, loop);
                return chip;
            },
            "path"_a, "loop"_a = false, "baud"_a = 0u, "check_line"_a = true,
            "A chip that replays the recording in `path` (see set_replay).")
        .def_property_readonly("replay_ended", &PtyChip::replayEnded,
                               "True once a replay without loop has served its last reading.")
        .def_property_readonly("frames", &PtyChip::frames)
        .def_property_readonly("unheard_bytes", &PtyChip::unheardBytes,
                               "Bytes a host sent while its terminal did not match the line.")
        .def(
            "__enter__", [](PtyChip& self) { return StartedChip(self); },
            "Start answering; the StartedVirtualChip returned shares this chip.")
        .def("__exit__",
             [](PtyChip& self, const py::object&, const py::object&, const py::object&) {
                 // self is the VirtualChip the block was opened with. Its line is shared with the
                 // StartedVirtualChip, so that object stops too.
                 self.stop();
                 // False tells Python not to swallow an exception raised in the block.
                 return false;
             });
    // Hides the inherited `path`, which may be None, with one that is a string in every case.
    started.def_property_readonly("path", &StartedChip::startedPath,
                                  "The terminal the chip was started on.");
}

}  // namespace navletpy
