// SPDX-License-Identifier: MIT
// Identity and health types of the libnavlet module: ChipInfo,
// SelfTestResult and the enumerations SystemStatus and SystemErrorCode.
//
// The enumerations' members are not exported as module attributes: their
// names (Idle, SystemError, ...) say nothing outside their class.
#include <cstdio>
#include <string>

#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "navletlib/types.hpp"

namespace py = pybind11;

namespace navletpy {

namespace {

using navletlib::ChipInfo;
using navletlib::SelfTestResult;
using navletlib::SystemError;
using navletlib::SystemStatus;

// Builds the text Python shows for repr(), bound as __repr__ in bindHealth. Identities and the
// bootloader revision are padded to two hex digits and sw_revision to four, so a gyro_id of 15
// reads 0x0F.
std::string chipInfoRepr(const ChipInfo& i) {
    // At those widths the text takes 106 characters plus the terminating NUL. Recount when adding
    // a field, because snprintf cuts off whatever does not fit.
    char text[128];
    // %X expects an unsigned int, which is why each field is widened first; the braces make the
    // compiler reject a field type that could lose its value.
    std::snprintf(text, sizeof text,
                  "<ChipInfo chip_id=0x%02X accel_id=0x%02X mag_id=0x%02X gyro_id=0x%02X "
                  "sw_revision=0x%04X bootloader_revision=0x%02X>",
                  unsigned{i.chip_id}, unsigned{i.accel_id}, unsigned{i.mag_id},
                  unsigned{i.gyro_id}, unsigned{i.sw_revision}, unsigned{i.bootloader_revision});
    return text;
}

// Spells the four outcomes as Python booleans, for example "<SelfTestResult accel=True mag=False
// gyro=True mcu=True>".
std::string selfTestRepr(const SelfTestResult& r) {
    const auto flag = [](bool passed) { return passed ? "True" : "False"; };
    // Starting from a std::string makes each + a concatenation; a literal plus the pointer from
    // flag would not compile.
    return std::string("<SelfTestResult accel=") + flag(r.accel) + " mag=" + flag(r.mag) +
           " gyro=" + flag(r.gyro) + " mcu=" + flag(r.mcu) + ">";
}

}  // namespace

// Adds the types to the module `m`. Call it once per module: pybind11 throws when a C++ type is
// registered a second time.
void bindHealth(py::module_& m) {
    py::enum_<SystemStatus>(m, "SystemStatus",
                            "What the chip is doing (SYS_STATUS); str() describes it.")
        .value("Idle", SystemStatus::Idle)
        .value("SystemError", SystemStatus::SystemError)
        .value("InitializingPeripherals", SystemStatus::InitializingPeripherals)
        .value("SystemInitialization", SystemStatus::SystemInitialization)
        .value("ExecutingSelfTest", SystemStatus::ExecutingSelfTest)
        .value("FusionRunning", SystemStatus::FusionRunning)
        .value("RunningWithoutFusion", SystemStatus::RunningWithoutFusion)
        .def("__str__", [](SystemStatus s) { return std::string(navletlib::toString(s)); });

    // The Python name differs from the C++ one because SystemError is already a built-in Python
    // exception, which a star import of the module would hide.
    py::enum_<SystemError>(m, "SystemErrorCode",
                           "The chip's error code (SYS_ERR); str() describes it.")
        .value("NoError", SystemError::NoError)
        .value("PeripheralInitialization", SystemError::PeripheralInitialization)
        .value("SystemInitialization", SystemError::SystemInitialization)
        .value("SelfTestFailed", SystemError::SelfTestFailed)
        .value("RegisterValueOutOfRange", SystemError::RegisterValueOutOfRange)
        .value("RegisterAddressOutOfRange", SystemError::RegisterAddressOutOfRange)
        .value("RegisterWrite", SystemError::RegisterWrite)
        .value("LowPowerModeNotAvailable", SystemError::LowPowerModeNotAvailable)
        .value("AccelPowerModeNotAvailable", SystemError::AccelPowerModeNotAvailable)
        .value("FusionConfiguration", SystemError::FusionConfiguration)
        .value("SensorConfiguration", SystemError::SensorConfiguration)
        .def("__str__", [](SystemError e) { return std::string(navletlib::toString(e)); });

    // No constructor is bound and the fields are read-only, so Python can read a ChipInfo handed
    // over by C++ but cannot create or alter one.
    py::class_<ChipInfo>(m, "ChipInfo",
                         "The chip's identities and revisions (registers 0x00 to 0x06).")
        .def_readonly("chip_id", &ChipInfo::chip_id, "0xA0 for a BNO055")
        .def_readonly("accel_id", &ChipInfo::accel_id, "accelerometer identity, 0xFB")
        .def_readonly("mag_id", &ChipInfo::mag_id, "magnetometer identity, 0x32")
        .def_readonly("gyro_id", &ChipInfo::gyro_id, "gyroscope identity, 0x0F")
        .def_readonly("sw_revision", &ChipInfo::sw_revision,
                      "firmware revision (0x05 high byte, 0x04 low byte)")
        .def_readonly("bootloader_revision", &ChipInfo::bootloader_revision, "bootloader revision")
        .def("__repr__", &chipInfoRepr);

    // Also without a constructor. all_passed is bound as a method, unlike the four flags, so
    // Python must call it: the bare attribute is a bound method and counts as true whatever the
    // outcome.
    py::class_<SelfTestResult>(m, "SelfTestResult",
                               "Self-test outcome: True for a part that passed.")
        .def_readonly("accel", &SelfTestResult::accel, "the accelerometer passed")
        .def_readonly("mag", &SelfTestResult::mag, "the magnetometer passed")
        .def_readonly("gyro", &SelfTestResult::gyro, "the gyroscope passed")
        .def_readonly("mcu", &SelfTestResult::mcu, "the microcontroller passed")
        .def("all_passed", &SelfTestResult::allPassed, "True when all four passed")
        .def("__repr__", &selfTestRepr);
}

}  // namespace navletpy
