// SPDX-License-Identifier: MIT
// The sensors' own settings in the libnavlet module: the enumerations of
// every field and the records AccelConfig, GyroConfig and MagConfig.
//
// As with the health enumerations, the members are not exported as module
// attributes: their names (Normal, Hz32, ...) say nothing outside their class.
#include <string>

#include <pybind11/operators.h>
#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "navletlib/types.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace navletpy {

namespace {

using namespace navletlib;

/// "Name.Member" of an enumeration value, or its code when unnamed.
std::string member(const py::object& value) {
    // For a value bound with py::enum_, str() gives the class and member name, such as
    // "AccelRange.G4".
    return std::string(py::str(value));
}

// One body serves the three records, each of which has exactly three fields. The labels a, b and d
// are paired with the fields by position, so callers pass them in the order in which the struct
// declares its members.
template <typename Config>
std::string settingsRepr(const char* name, const Config& c, const char* a, const char* b,
                         const char* d) {
    // Unpacks by declaration order. A fourth field in a record stops this from compiling, but
    // reordered fields of a record would compile and print under the wrong labels.
    const auto [first, second, third] = c;
    // py::cast needs each field's enumeration registered. A result looks like `<AccelConfig
    // range=AccelRange.G4 bandwidth=AccelBandwidth.Hz62_5 power_mode=AccelPowerMode.Normal>`.
    return std::string("<") + name + " " + a + "=" + member(py::cast(first)) + " " + b + "=" +
           member(py::cast(second)) + " " + d + "=" + member(py::cast(third)) + ">";
}

}  // namespace

// The nine enumerations are registered before the three records, because the record constructors
// convert enumeration values into Python defaults while they are being bound. A record moved above
// its enumerations would make the import fail.
void bindSensorSettings(py::module_& m) {
    // The letter comes first because a Python identifier cannot start with a digit. The four
    // members fill the two-bit field.
    py::enum_<AccelRange>(m, "AccelRange", "Accelerometer range (ACC_Config bits 0-1).")
        .value("G2", AccelRange::G2)
        .value("G4", AccelRange::G4)
        .value("G8", AccelRange::G8)
        .value("G16", AccelRange::G16);
    // The underscore stands for the decimal point: Hz7_81 is 7.81 Hz. Eight members fill the
    // three-bit field.
    py::enum_<AccelBandwidth>(m, "AccelBandwidth",
                              "Accelerometer bandwidth in Hz (ACC_Config bits 2-4).")
        .value("Hz7_81", AccelBandwidth::Hz7_81)
        .value("Hz15_63", AccelBandwidth::Hz15_63)
        .value("Hz31_25", AccelBandwidth::Hz31_25)
        .value("Hz62_5", AccelBandwidth::Hz62_5)
        .value("Hz125", AccelBandwidth::Hz125)
        .value("Hz250", AccelBandwidth::Hz250)
        .value("Hz500", AccelBandwidth::Hz500)
        .value("Hz1000", AccelBandwidth::Hz1000);
    // Six of the eight codes that three bits can hold have a name here.
    py::enum_<AccelPowerMode>(m, "AccelPowerMode",
                              "Accelerometer power mode (ACC_Config bits 5-7).")
        .value("Normal", AccelPowerMode::Normal)
        .value("Suspend", AccelPowerMode::Suspend)
        .value("LowPower1", AccelPowerMode::LowPower1)
        .value("Standby", AccelPowerMode::Standby)
        .value("LowPower2", AccelPowerMode::LowPower2)
        .value("DeepSuspend", AccelPowerMode::DeepSuspend);
    // The number behind each member comes from the C++ enumerator, not from its place in this
    // list, so reordering these lines changes no code.
    py::enum_<GyroRange>(m, "GyroRange", "Gyroscope range in degrees/s (GYR_Config_0 bits 0-2).")
        .value("Dps2000", GyroRange::Dps2000)
        .value("Dps1000", GyroRange::Dps1000)
        .value("Dps500", GyroRange::Dps500)
        .value("Dps250", GyroRange::Dps250)
        .value("Dps125", GyroRange::Dps125);
    // The list is not sorted by frequency: 12 Hz is followed by 64 and then 32. Do not compare the
    // integer codes to find the wider bandwidth.
    py::enum_<GyroBandwidth>(m, "GyroBandwidth",
                             "Gyroscope bandwidth in Hz (GYR_Config_0 bits 3-5).")
        .value("Hz523", GyroBandwidth::Hz523)
        .value("Hz230", GyroBandwidth::Hz230)
        .value("Hz116", GyroBandwidth::Hz116)
        .value("Hz47", GyroBandwidth::Hz47)
        .value("Hz23", GyroBandwidth::Hz23)
        .value("Hz12", GyroBandwidth::Hz12)
        .value("Hz64", GyroBandwidth::Hz64)
        .value("Hz32", GyroBandwidth::Hz32);
    // Normal, Suspend and DeepSuspend also occur in AccelPowerMode, but the Python types are
    // distinct: GyroConfig(power_mode=AccelPowerMode.Normal) raises TypeError.
    py::enum_<GyroPowerMode>(m, "GyroPowerMode", "Gyroscope power mode (GYR_Config_1 bits 0-2).")
        .value("Normal", GyroPowerMode::Normal)
        .value("FastPowerUp", GyroPowerMode::FastPowerUp)
        .value("DeepSuspend", GyroPowerMode::DeepSuspend)
        .value("Suspend", GyroPowerMode::Suspend)
        .value("AdvancedPowerSave", GyroPowerMode::AdvancedPowerSave);
    // Shares the name Hz30-style members with the other rate enumerations in form alone; a
    // bandwidth member is not accepted where a data rate is expected.
    py::enum_<MagDataRate>(m, "MagDataRate", "Magnetometer data rate in Hz (MAG_Config bits 0-2).")
        .value("Hz2", MagDataRate::Hz2)
        .value("Hz6", MagDataRate::Hz6)
        .value("Hz8", MagDataRate::Hz8)
        .value("Hz10", MagDataRate::Hz10)
        .value("Hz15", MagDataRate::Hz15)
        .value("Hz20", MagDataRate::Hz20)
        .value("Hz25", MagDataRate::Hz25)
        .value("Hz30", MagDataRate::Hz30);
    py::enum_<MagOperationMode>(m, "MagOperationMode",
                                "Magnetometer operation mode (MAG_Config bits 3-4).")
        .value("LowPower", MagOperationMode::LowPower)
        .value("Regular", MagOperationMode::Regular)
        .value("EnhancedRegular", MagOperationMode::EnhancedRegular)
        .value("HighAccuracy", MagOperationMode::HighAccuracy);
    // Four members for a two-bit field, again a type of its own despite the names it shares with
    // the other power modes.
    py::enum_<MagPowerMode>(m, "MagPowerMode", "Magnetometer power mode (MAG_Config bits 5-6).")
        .value("Normal", MagPowerMode::Normal)
        .value("Sleep", MagPowerMode::Sleep)
        .value("Suspend", MagPowerMode::Suspend)
        .value("Force", MagPowerMode::Force);

    // The keyword defaults are read from this instance, so a changed default in the C++ struct
    // reaches Python without an edit here.
    const AccelConfig acc;
    // The template arguments of py::init, the keyword names and the struct's fields all go in the
    // same order. A record can be changed field by field after it is made, and binding equality
    // alone leaves it unhashable.
    py::class_<AccelConfig>(m, "AccelConfig",
                            "Accelerometer settings; the defaults are the chip's power-on values.")
        .def(py::init<AccelRange, AccelBandwidth, AccelPowerMode>(), "range"_a = acc.range,
             "bandwidth"_a = acc.bandwidth, "power_mode"_a = acc.power_mode)
        .def_readwrite("range", &AccelConfig::range)
        .def_readwrite("bandwidth", &AccelConfig::bandwidth)
        .def_readwrite("power_mode", &AccelConfig::power_mode)
        .def(py::self == py::self)
        .def("__repr__", [](const AccelConfig& c) {
            // The labels repeat the field order range, bandwidth, power_mode, which settingsRepr
            // relies on.
            return settingsRepr("AccelConfig", c, "range", "bandwidth", "power_mode");
        });

    const GyroConfig gyr;
    // Same pattern as AccelConfig with the gyroscope's own types, so a setting for one sensor
    // cannot be passed to the other by mistake.
    py::class_<GyroConfig>(m, "GyroConfig",
                           "Gyroscope settings; the defaults are the chip's power-on values.")
        .def(py::init<GyroRange, GyroBandwidth, GyroPowerMode>(), "range"_a = gyr.range,
             "bandwidth"_a = gyr.bandwidth, "power_mode"_a = gyr.power_mode)
        .def_readwrite("range", &GyroConfig::range)
        .def_readwrite("bandwidth", &GyroConfig::bandwidth)
        .def_readwrite("power_mode", &GyroConfig::power_mode)
        .def(py::self == py::self)
        .def("__repr__", [](const GyroConfig& c) {
            return settingsRepr("GyroConfig", c, "range", "bandwidth", "power_mode");
        });

    const MagConfig mag;
    // The magnetometer has no range or bandwidth; its first two settings are the data rate and the
    // operation mode.
    py::class_<MagConfig>(m, "MagConfig",
                          "Magnetometer settings; the defaults are the chip's power-on values.")
        .def(py::init<MagDataRate, MagOperationMode, MagPowerMode>(), "data_rate"_a = mag.data_rate,
             "operation_mode"_a = mag.operation_mode, "power_mode"_a = mag.power_mode)
        .def_readwrite("data_rate", &MagConfig::data_rate)
        .def_readwrite("operation_mode", &MagConfig::operation_mode)
        .def_readwrite("power_mode", &MagConfig::power_mode)
        .def(py::self == py::self)
        .def("__repr__", [](const MagConfig& c) {
            // A separate list of labels is needed here, since these fields differ from those of
            // the two records above.
            return settingsRepr("MagConfig", c, "data_rate", "operation_mode", "power_mode");
        });
}

}  // namespace navletpy
