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
#include "navletsim/chip.hpp"
#include "navletsim/uart_responder.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace navletpy {

namespace {

using navletsim::FaultKind;
using navletsim::Match;
using navletsim::MotionParams;

std::chrono::milliseconds millis(double seconds, const char* what) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e6) {
        throw py::value_error(std::string(what) + " must be between 0 and 1e6 seconds");
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

navletsim::CalibrationModel calibrationFor(const std::string& model) {
    if (model == "motion") {
        return navletsim::CalibrationModel::Motion;
    }
    if (model == "ramp") {
        return navletsim::CalibrationModel::Ramp;
    }
    throw py::value_error("calibration must be 'motion' or 'ramp', not '" + model + "'");
}

// `stepS`: one step of the calibration dance, in seconds.
MotionParams motionFor(const std::string& scenario, double rateDps, double stepS) {
    if (!std::isfinite(rateDps)) {
        throw py::value_error("rate_dps must be finite");
    }
    if (scenario == "calibration_dance") {
        return MotionParams::calibrationDance(stepS > 0 ? stepS : 1.0);
    }
    if (scenario == "still") {
        return MotionParams::still();
    }
    if (scenario == "turning") {
        return MotionParams::turning(rateDps);
    }
    if (scenario == "tumbling") {
        return MotionParams::tumbling(rateDps);
    }
    throw py::value_error(
        "scenario must be 'still', 'turning', 'tumbling' or 'calibration_dance', not '" + scenario +
        "'");
}

FaultKind kindFor(const std::string& kind) {
    static constexpr std::pair<const char*, FaultKind> kKinds[] = {
        {"fail", FaultKind::Fail},           {"silence", FaultKind::Silence},
        {"truncated", FaultKind::Truncated}, {"wrong_length", FaultKind::WrongLength},
        {"garbage", FaultKind::Garbage},     {"trickle", FaultKind::Trickle},
        {"late", FaultKind::Late},
    };
    for (const auto& [name, value] : kKinds) {
        if (kind == name) {
            return value;
        }
    }
    throw py::value_error(
        "kind must be one of 'fail', 'silence', 'truncated', 'wrong_length', "
        "'garbage', 'trickle', 'late', not '" +
        kind + "'");
}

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

class PtyChip {
public:
    PtyChip(const std::string& scenario, double rateDps, unsigned baud,
            std::optional<double> bootTime, bool checkLine, const std::string& calibration,
            double calibrationStep, double charTimeout)
        : baud_(baud),
          checkLine_(checkLine),
          charTimeout_(millis(charTimeout, "char_timeout")),
          calibrationStep_(millis(calibrationStep, "calibration_step")) {
        navletsim::ChipTiming timing;
        if (bootTime) {
            timing.boot = millis(*bootTime, "boot_time");
        }
        chip_ = std::make_shared<navletsim::VirtualChip>(
            timing, motionFor(scenario, rateDps, stepSeconds()));
        chip_->setCalibrationModel(calibrationFor(calibration), calibrationStep_);
        // Nothing here reads the transaction log or the produced samples:
        // keep neither, so that a chip may serve for days.
        chip_->setLogCapacity(0);
        chip_->setProducedCapacity(0);
    }

    std::string start() {
        if (!responder_) {
            navletsim::UartOptions options;
            options.baud = baud_;
            options.checkLine = checkLine_;
            options.charTimeout = charTimeout_;
            options.recordBytes = 0;
            try {
                responder_ = std::make_unique<navletsim::UartResponder>(chip_, options);
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string("cannot start the virtual chip: ") + e.what());
            }
        }
        return responder_->slavePath();
    }

    void stop() { responder_.reset(); }  // joins the responder's thread, removes the terminal

    std::optional<std::string> path() const {
        if (!responder_) {
            return std::nullopt;
        }
        return responder_->slavePath();
    }

    bool running() const noexcept { return responder_ != nullptr; }

    void setScenario(const std::string& scenario, double rateDps) {
        chip_->setMotion(motionFor(scenario, rateDps, stepSeconds()));
    }

    void setCalibrationModel(const std::string& model, double step) {
        const auto which = calibrationFor(model);
        calibrationStep_ = millis(step, "step");
        chip_->setCalibrationModel(which, calibrationStep_);
    }

    std::string calibrationModel() const {
        return chip_->calibrationModel() == navletsim::CalibrationModel::Ramp ? "ramp" : "motion";
    }

    void setCalibration(int sys, int gyro, int accel, int mag) {
        for (int level : {sys, gyro, accel, mag}) {
            if (level < 0 || level > 3) {
                throw py::value_error("calibration levels are 0 to 3");
            }
        }
        chip_->setCalibrationLevels(sys, gyro, accel, mag);
    }

    void injectFault(const std::string& kind, int count, const std::string& match, double delay) {
        if (count < 1) {
            throw py::value_error("count must be at least 1");
        }
        chip_->injectFault(fault(kind, match, delay, count));
    }

    void failFor(double seconds, const std::string& kind, const std::string& match, double delay) {
        chip_->failFor(millis(seconds, "seconds"), fault(kind, match, delay, 1));
    }

    void clearFaults() { chip_->clearFaults(); }

    void setSelfTestFailures(std::uint8_t mask) { chip_->setSelfTestFailures(mask); }
    void setSystemError(std::uint8_t code) { chip_->setSystemError(code); }
    void setUniqueIdSeed(std::uint64_t seed) { chip_->setUniqueIdSeed(seed); }
    py::bytes uniqueId() const {
        const auto id = chip_->uniqueId();
        return py::bytes(reinterpret_cast<const char*>(id.data()), id.size());
    }

    std::uint8_t peek(std::uint8_t reg, std::uint8_t page) const { return chip_->peek(page, reg); }

    std::size_t frames() const { return responder_ ? responder_->frames() : 0; }

    std::size_t unheardBytes() const { return responder_ ? responder_->unheardBytes() : 0; }

private:
    static navletsim::Fault fault(const std::string& kind, const std::string& match, double delay,
                                  int count) {
        navletsim::Fault f;
        f.kind = kindFor(kind);
        f.match = matchFor(match);
        f.delay = millis(delay, "delay");
        f.count = count;
        return f;
    }

    double stepSeconds() const { return std::chrono::duration<double>(calibrationStep_).count(); }

    std::shared_ptr<navletsim::VirtualChip> chip_;
    std::unique_ptr<navletsim::UartResponder> responder_;
    unsigned baud_;
    bool checkLine_;
    std::chrono::milliseconds charTimeout_;
    std::chrono::milliseconds calibrationStep_;
};

constexpr const char* kChipDoc =
    "A simulated BNO055 that answers the UART register protocol on a pseudo-terminal. start() "
    "returns "
    "the terminal's path, which BNO055(UARTConfig(device=path)) opens like a serial port. scenario "
    "is "
    "'still', 'turning' (about the vertical axis at rate_dps), 'tumbling' or 'calibration_dance' "
    "(the board rests on each face, then spins, a calibration_step each, over and over); baud "
    "paces the answers "
    "like a serial line of that speed (0: at once); boot_time is the chip's start-up time in "
    "seconds "
    "after a reset (None: the real chip's). Like the chip, it answers only a host whose terminal "
    "is set raw and 8N1 and, with baud set, at that rate (check_line=False answers any host); "
    "unheard_bytes counts what it could not understand, and it gives up on a request whose bytes "
    "come more than char_timeout seconds apart. calibration is 'motion' (the levels rise as the "
    "chip's own: gyro while still, accel from positions held still for calibration_step "
    "seconds, mag from turning) or 'ramp' (all rise by one every calibration_step seconds).";

}  // namespace

void bindSim(py::module_& m) {
    py::class_<PtyChip>(m, "VirtualChip", kChipDoc)
        .def(py::init<const std::string&, double, unsigned, std::optional<double>, bool,
                      const std::string&, double, double>(),
             "scenario"_a = "still", "rate_dps"_a = 0.0, "baud"_a = 0u, "boot_time"_a = py::none(),
             "check_line"_a = true, "calibration"_a = "motion", "calibration_step"_a = 1.0,
             "char_timeout"_a = 0.03)
        .def("start", &PtyChip::start, "Start answering; returns the terminal's path. Idempotent.")
        .def("stop", &PtyChip::stop, "Stop answering and remove the terminal. Idempotent.")
        .def_property_readonly("path", &PtyChip::path)
        .def_property_readonly("running", &PtyChip::running)
        .def("set_scenario", &PtyChip::setScenario, "scenario"_a, "rate_dps"_a = 0.0)
        .def("set_calibration", &PtyChip::setCalibration, "sys"_a, "gyro"_a, "accel"_a, "mag"_a,
             "Calibration levels (0 to 3) the chip reports from now on.")
        .def("set_calibration_model", &PtyChip::setCalibrationModel, "model"_a, "step"_a = 1.0,
             "How the calibration levels move from now on: 'motion' (as the chip's own) or "
             "'ramp' (all rise by one every `step` seconds, whatever the motion).")
        .def_property_readonly("calibration_model", &PtyChip::calibrationModel,
                               "'motion' or 'ramp'.")
        .def("inject_fault", &PtyChip::injectFault, "kind"_a = "fail", "count"_a = 1,
             "match"_a = "any", "delay"_a = 0.0,
             "Spoil the next `count` matching transactions. kind: 'fail', 'silence', 'truncated', "
             "'wrong_length', 'garbage', 'trickle' (bytes `delay` s apart) or 'late' (held back "
             "`delay` s); "
             "match: 'any', 'reads' or 'writes'.")
        .def("fail_for", &PtyChip::failFor, "seconds"_a, "kind"_a = "fail", "match"_a = "any",
             "delay"_a = 0.0, "Spoil every matching transaction for the next `seconds` seconds.")
        .def("clear_faults", &PtyChip::clearFaults)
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
        .def_property_readonly("frames", &PtyChip::frames)
        .def_property_readonly("unheard_bytes", &PtyChip::unheardBytes,
                               "Bytes a host sent while its terminal did not match the line.")
        .def("__enter__",
             [](py::object self) {
                 self.cast<PtyChip&>().start();
                 return self;
             })
        .def("__exit__",
             [](PtyChip& self, const py::object&, const py::object&, const py::object&) {
                 self.stop();
                 return false;
             });
}

}  // namespace navletpy
