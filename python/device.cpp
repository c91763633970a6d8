// The BNO055 device class of the libnavlet module and to_euler_degrees.
//
// Interpreter lock (GIL) rules:
//  - Every method runs with the GIL held, except the three reader starts and
//    the three reader stops, which release it: a reader thread may be waiting
//    for the GIL to deliver a reading, and a stop joins that thread.
//  - Destroying the device joins the reader threads too, so the holder's
//    deleter releases the GIL around the C++ destructor.
//  - A Python callable handed to a reader lives in a shared owner whose
//    deleter takes the GIL before dropping the reference: the last share may
//    go away in a start running without the GIL (a refused start, a restart
//    replacing the previous callback) or in the destructor.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "navletlib/bno055.hpp"
#include "navletlib/types.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace navletpy {

namespace {

using navletlib::AxisMapConfig;
using navletlib::AxisMapSign;
using navletlib::BNO055;
using navletlib::CalibrationStatus;
using navletlib::OpMode;
using navletlib::Quaternion;
using navletlib::Vector3;

bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

/// Deleter of the device holder: the destructor stops and joins the readers,
/// which may be blocked waiting for the GIL, so it must not run with it held.
struct ReleasingDelete {
    void operator()(BNO055* device) const noexcept {
        if (PyGILState_Check() != 0) {
            py::gil_scoped_release unlocked;
            delete device;
        } else {
            delete device;
        }
    }
};

using DeviceHolder = std::unique_ptr<BNO055, ReleasingDelete>;

/// A strong reference to a Python callable, shared by the copies of one
/// adapter. The reference is dropped with the GIL held, whichever thread
/// releases the last share.
using SharedCallable = std::shared_ptr<py::object>;

/// Takes over `callable` without touching its reference count (no GIL is
/// needed for that, and the caller has released it).
SharedCallable share(py::object&& callable) {
    return SharedCallable(new py::object(std::move(callable)), [](py::object* held) {
        py::gil_scoped_acquire gil;
        delete held;
    });
}

/// The reader callback installed for a Python callable: called on a reader
/// thread with each reading, calls the callable with a copy of it under the
/// GIL. Whatever the callable raises (a non-callable object raises
/// TypeError) is restored as the thread's pending error and vanishes with
/// the temporary thread state when the GIL is released: the reader goes on.
template <typename Reading>
class Adapter {
public:
    explicit Adapter(SharedCallable callable) : callable_(std::move(callable)) {}

    void operator()(const Reading& reading) const {
        // Once the interpreter shuts down, a thread asking for the GIL never
        // gets it back; skip the delivery so the reader can still be stopped.
        if (interpreterFinalizing()) {
            return;
        }
        py::gil_scoped_acquire gil;
        try {
            (*callable_)(py::cast(Reading(reading)));
        } catch (py::error_already_set& error) {
            error.restore();
        } catch (const std::exception&) {
            // A conversion failure inside pybind11 (out of memory); a reader
            // thread has nobody to report it to.
        }
    }

private:
    SharedCallable callable_;
};

using AllDataAdapter = Adapter<BNO055::AllData>;
using RawAdapter = Adapter<BNO055::RawSensorData>;

// Docstrings.
constexpr const char* kSetAxisRemapDoc =
    "Set axis remapping (P0-P7 per datasheet Table 3-37). Must call in CONFIGMODE or will auto-switch.";
constexpr const char* kSetAxisSignDoc = "Set axis sign remapping (P0-P7 per datasheet Table 3-37).";
constexpr const char* kGetAllDataDoc = "Single 45-byte burst read returning all sensor outputs atomically. 8x "
                                       "fewer I2C transactions vs reading sensors individually.";
constexpr const char* kStartAsyncDoc =
    "Start background async polling at rate_hz Hz. Callback(AllData) called from C++ thread with GIL held.";
constexpr const char* kStopAsyncDoc = "Stop the background async reading thread.";
constexpr const char* kStartRawAsyncDoc = "Start background raw burst async reading at rate_hz Hz. "
                                          "Callback(RawSensorData) called from C++ thread.";
constexpr const char* kStopRawAsyncDoc = "Stop the background raw async reading thread.";
constexpr const char* kStartInterruptDoc = "Start GPIO IRQ-driven reading on gpio_pin (libgpiod). "
                                           "Callback(RawSensorData) fires on rising edge.";
constexpr const char* kStopInterruptDoc = "Stop the GPIO IRQ-driven reading thread.";
constexpr const char* kToEulerDoc = "Convert Quaternion to Euler angles in degrees";

} // namespace

void bindDevice(py::module_& m) {
    using Released = py::call_guard<py::gil_scoped_release>;

    py::class_<BNO055, DeviceHolder>(m, "BNO055")
        .def(py::init<std::uint8_t, std::string_view>(), "address"_a = std::uint8_t{0x28},
             "device"_a = "/dev/i2c-1")
        .def("begin", &BNO055::begin, "mode"_a = OpMode::NDOF)
        .def("reset", &BNO055::reset)
        .def("set_mode", &BNO055::setMode, "mode"_a)
        .def("get_mode", &BNO055::getMode)
        .def("set_ext_crystal_use", &BNO055::setExtCrystalUse, "use_xtal"_a)
        .def("set_axis_remap", &BNO055::setAxisRemap, "config"_a, kSetAxisRemapDoc)
        .def("set_axis_sign", &BNO055::setAxisSign, "sign"_a, kSetAxisSignDoc)
        .def("get_accelerometer", &BNO055::getAccelerometerNoexcept)
        .def("get_magnetometer", &BNO055::getMagnetometerNoexcept)
        .def("get_gyroscope", &BNO055::getGyroscopeNoexcept)
        .def("get_euler_angles", &BNO055::getEulerAnglesNoexcept)
        .def("get_linear_acceleration", &BNO055::getLinearAccelerationNoexcept)
        .def("get_gravity", &BNO055::getGravityNoexcept)
        .def("get_quaternion", &BNO055::getQuaternionNoexcept)
        .def("get_temperature", &BNO055::getTemperatureNoexcept)
        .def("get_raw_sensor_data", &BNO055::getRawSensorDataNoexcept)
        .def("get_all_data", &BNO055::getAllDataNoexcept, kGetAllDataDoc)
        .def("get_calibration_status",
             [](BNO055& self) -> std::optional<CalibrationStatus> {
                 try {
                     return self.getCalibrationStatus();
                 } catch (...) {
                     return std::nullopt;
                 }
             })
        .def("get_diagnostics", &BNO055::getDiagnostics)
        .def("save_calibration_file", &BNO055::saveCalibrationFile, "filepath"_a)
        .def("load_calibration_file", &BNO055::loadCalibrationFile, "filepath"_a)
        .def("enable_auto_calibration", &BNO055::enableAutoCalibration, "filepath"_a)
        .def("disable_auto_calibration", &BNO055::disableAutoCalibration)
        .def("get_sensor_offsets",
             [](BNO055& self) {
                 BNO055::OffsetBlock block{};
                 if (!self.getSensorOffsets(block)) {
                     throw std::runtime_error("Failed to get sensor offsets");
                 }
                 return block;
             })
        .def(
            "set_sensor_offsets",
            [](BNO055& self, const BNO055::OffsetBlock& data) { self.setSensorOffsets(data); }, "data"_a)
        .def("enter_suspend_mode",
             [](BNO055& self) {
                 try {
                     self.enterSuspendMode();
                 } catch (...) {
                 }
             })
        .def("enter_normal_mode",
             [](BNO055& self) {
                 try {
                     self.enterNormalMode();
                 } catch (...) {
                 }
             })
        // The callable is taken as an rvalue so that it is moved out of
        // pybind11's argument caster: a copy would change its reference count
        // after the GIL has been released.
        .def(
            "start_async_reading",
            [](BNO055& self, double rateHz, py::object&& callback) {
                return self.startAsyncReading(rateHz, AllDataAdapter(share(std::move(callback))));
            },
            "rate_hz"_a, "callback"_a, kStartAsyncDoc, Released())
        .def("stop_async_reading", &BNO055::stopAsyncReading, kStopAsyncDoc, Released())
        .def(
            "start_raw_async_reading",
            [](BNO055& self, double rateHz, py::object&& callback) {
                return self.startRawAsyncReading(rateHz, RawAdapter(share(std::move(callback))));
            },
            "rate_hz"_a, "callback"_a, kStartRawAsyncDoc, Released())
        .def("stop_raw_async_reading", &BNO055::stopRawAsyncReading, kStopRawAsyncDoc, Released())
        .def(
            "start_interrupt_driven_reading",
            [](BNO055& self, std::int32_t gpioPin, py::object&& callback) {
                return self.startInterruptDrivenReading(gpioPin, RawAdapter(share(std::move(callback))));
            },
            "gpio_pin"_a, "callback"_a, kStartInterruptDoc, Released())
        .def("stop_interrupt_driven_reading", &BNO055::stopInterruptDrivenReading, kStopInterruptDoc,
             Released());

    m.def("to_euler_degrees", &navletlib::toEulerDegrees, "q"_a, kToEulerDoc);
}

} // namespace navletpy
