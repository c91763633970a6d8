// SPDX-License-Identifier: MIT
// The BNO055 device class of the libnavlet module and to_euler_degrees.
//
// Interpreter lock (GIL) rules:
//  - Every method runs with the GIL held, except the three reader starts and
//    the three reader stops, which release it: a reader thread may be waiting
//    for the GIL to deliver a reading, and a stop joins that thread.
//  - Closing or freeing the device joins the reader threads too, so it
//    releases the GIL around the C++ destructor. When that happens on one of
//    the device's own reader threads (a callback closing it, or the garbage
//    collector running in a callback), the library leaves the rest of the
//    release to that thread.
//  - A Python callable handed to a reader lives in a shared owner whose
//    deleter takes the GIL before dropping the reference: the last share may
//    go away in a start running without the GIL (a refused start, a restart
//    replacing the previous callback), in a close, or on a reader thread.
//  - The device also keeps a share of each reader's callable, so that the
//    garbage collector sees the reference (tp_traverse) and can break a
//    cycle through it (tp_clear), such as a device kept in an attribute of
//    the object whose bound method is its callback.
#include "device.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "callback_errors.hpp"
#include "fs_path.hpp"
#include "module_state.hpp"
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

// Called by both callback adapters on a reader thread that does not hold the GIL, before they ask
// for it. The answer can change right after the test, so it keeps deliveries away from a shutdown
// already in progress, not from one that starts a moment later.
bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    // 0x030D0000 is Python 3.13 (0x03 major, 0x0D = 13 minor), the first release with the public
    // name; the other branch uses the underscored name that earlier headers declare.
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

/// The reader callback installed for a Python callable: called on a reader
/// thread with each reading (and, in the timed form, its time stamp in
/// nanoseconds), calls the callable with a copy of it (and the time stamp)
/// under the GIL. Whatever the callable raises (a non-callable object raises
/// TypeError) goes to callbackFailed: dropped without a trace by default, or
/// handed to the handler the application set. The reader goes on either way.
template <typename ReadingType>
class Adapter {
public:
    using Reading = ReadingType;

    // Takes its share by value and moves it in. Copying an Adapter therefore copies the shared
    // owner and leaves the Python reference count alone, so the library can copy or move the
    // callback on a thread without the GIL.
    explicit Adapter(SharedCallable callable) : callable_(std::move(callable)) {}

    // The pack lets one class serve both callback forms: the untimed readers call it with the
    // reading alone and the callable gets one argument; the timed readers add the stamp and the
    // callable gets two. It is const because a delivery changes nothing in the adapter itself.
    template <typename... Stamp>
    void operator()(const Reading& reading, Stamp... stamp) const {
        // An empty pack is the untimed form and one element the timed one; a callback type with
        // more arguments stops the build here instead of passing extra arguments to Python.
        static_assert(sizeof...(Stamp) <= 1);
        // Once the interpreter shuts down, a thread asking for the GIL never
        // gets it back; skip the delivery so the reader can still be stopped.
        if (interpreterFinalizing()) {
            return;
        }
        // Declared before the callable's local reference so that it is destroyed after it: locals
        // go in reverse order, and dropping a Python reference needs the GIL. Swapping the two
        // declarations would release the reference without the lock.
        py::gil_scoped_acquire gil;
        // A reference of its own for the call: the callable may lose its
        // last other one during the call (the device closed, or collected
        // with the cycle it was part of).
        py::object callable = *callable_;
        // Both handlers keep the exception inside this call, since no Python frame lies above it
        // on a reader thread. error_already_set derives from std::exception, so its handler has to
        // come first; in the other order Python errors would be swallowed without reaching
        // callbackFailed.
        try {
            // The temporary copy is moved into a new Python object that owns its data. The
            // callable may keep that object, for example by appending it to a list, long after the
            // reader has gone on to its next reading.
            callable(py::cast(Reading(reading)), stamp...);
        } catch (py::error_already_set& error) {
            // The GIL guard was declared outside the try block, so it is still in force here, as
            // callbackFailed requires.
            callbackFailed(error);
        } catch (const std::exception&) {
            // A conversion failure inside pybind11 (out of memory); a reader
            // thread has nobody to report it to.
        }
    }

private:
    // Points to the same Python object holder as the share the device keeps in callables_. That is
    // how Device::clear() reaches a running reader: it writes None into the common holder and the
    // next delivery picks that up.
    SharedCallable callable_;
};

using AllDataAdapter = Adapter<BNO055::AllData>;
using RawAdapter = Adapter<BNO055::RawSensorData>;

/// The motion event reader's callback: calls the callable with the event and
/// its time stamp under the GIL, with the rules of Adapter.
class EventAdapter {
public:
    // As in Adapter, only the shared owner is moved, so no Python reference count changes and the
    // GIL is not needed.
    explicit EventAdapter(SharedCallable callable) : callable_(std::move(callable)) {}

    // No template is needed here, because an event is delivered with its time stamp in each case.
    // The order must stay as it is: the shutdown test, then the GIL, then the local reference,
    // then the call.
    void operator()(navletlib::MotionEvent event, std::int64_t stamp) const {
        if (interpreterFinalizing()) {
            return;
        }
        py::gil_scoped_acquire gil;
        py::object callable = *callable_;
        try {
            // The cast works only once MotionEvent is registered with pybind11, which is the task
            // of bindMotionEvents; the callable then receives the enumeration member and not a
            // bare number.
            callable(py::cast(event), stamp);
        } catch (py::error_already_set& error) {
            callbackFailed(error);
        } catch (const std::exception&) {
        }
    }

private:
    SharedCallable callable_;
};

// Docstrings.
constexpr const char* kSetAxisRemapDoc =
    "Set axis remapping (P0-P7 per datasheet Table 3-37). Must call in CONFIGMODE or will "
    "auto-switch.";
// Shared by the accelerometer, gyroscope and magnetometer setters, so the wording has to stay true
// for all three.
constexpr const char* kSensorSettingsDoc =
    "Record the sensor's settings and write them through CONFIG mode (about 50 ms); begin() and "
    "every reconnection write them again. ValueError for a field the chip does not define. In "
    "the fusion modes the chip's fusion sets the sensors itself: a setting takes effect in the "
    "non-fusion modes (ACCONLY to AMG), and set_mode() into one of them writes it again.";
// Shared by the three sensor settings getters. What they return can differ from what a setter
// recorded, because in a fusion mode it is the fusion's own choice that is read back.
constexpr const char* kSettingsReadDoc =
    "The settings the chip holds now (the fusion's own in a fusion mode), or None.";
constexpr const char* kSetAxisSignDoc = "Set axis sign remapping (P0-P7 per datasheet Table 3-37).";
constexpr const char* kGetAllDataDoc =
    "Single 45-byte burst read returning all sensor outputs atomically. 8x "
    "fewer I2C transactions vs reading sensors individually.";
constexpr const char* kStartAsyncDoc =
    "Start background async polling at rate_hz Hz. Callback(AllData) called from C++ thread with "
    "GIL held.";
constexpr const char* kStopAsyncDoc = "Stop the background async reading thread.";
constexpr const char* kStartRawAsyncDoc =
    "Start background raw burst async reading at rate_hz Hz. "
    "Callback(RawSensorData) called from C++ thread.";
constexpr const char* kStopRawAsyncDoc = "Stop the background raw async reading thread.";
constexpr const char* kStartInterruptDoc =
    "Start GPIO IRQ-driven reading on gpio_pin (libgpiod). "
    "Callback(RawSensorData) fires on rising edge.";
constexpr const char* kStartInterruptLineDoc =
    "Start IRQ-driven reading on line line_offset of a GPIO character device: chip is a path "
    "(/dev/gpiochip0), a device name (gpiochip0) or the chip's label. The line is requested as "
    "an input with rising edges (consumer \"navlet\") and released at the stop; a missing or "
    "busy line is logged and the reader ends by itself.";
constexpr const char* kStartInterruptNamedDoc =
    "Start IRQ-driven reading on the GPIO line named line_name (e.g. \"GPIO17\"), looked up "
    "across /dev/gpiochip*.";
constexpr const char* kSetDataReadyDoc =
    "Route data-ready interrupts to the chip's INT pin: sources is a mask of DATA_READY_ACCEL, "
    "DATA_READY_MAG and DATA_READY_GYRO (0: off). Restored by begin and after a reconnection; "
    "the IRQ-driven reader clears the interrupt after each edge's reading.";
constexpr const char* kStopInterruptDoc = "Stop the GPIO IRQ-driven reading thread.";
constexpr const char* kStartAsyncTimedDoc =
    "start_async_reading, with callback(AllData, timestamp_ns): CLOCK_MONOTONIC nanoseconds "
    "(time.monotonic_ns()) taken as the reading's bus transaction completed.";
constexpr const char* kStartRawAsyncTimedDoc =
    "start_raw_async_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC "
    "nanoseconds "
    "(time.monotonic_ns()) taken as the reading's bus transaction completed.";
constexpr const char* kStartInterruptTimedDoc =
    "start_interrupt_driven_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC "
    "nanoseconds (time.monotonic_ns()) of the edge on a GPIO line.";
// Shared by the five motion setters. With the default ranges the scales work out so: at 4 g the
// default any-motion threshold of 80 mg is about 10.2 steps of 7.81 mg; at 2000 degrees/s a
// high-rate step is 2000/32 = 62.5, so the default 500 is 8 steps, and an any-motion step is 1, so
// the default 4 is 4 steps.
constexpr const char* kMotionSettingsDoc =
    "Record the event's settings, converted to the chip's codes with the scale of the sensor's "
    "range in effect, and write them through CONFIG mode (about 50 ms); begin() and every "
    "reconnection write them again. ValueError, naming the field, for a value that does not "
    "fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g "
    "(high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps "
    "of range/2000 degrees/s.";
// The conversion uses the ranges the chip holds at the time of the call, so the same stored code
// reads as a different threshold after a range change: 10 steps are 78.1 mg at 4 g and 156.3 mg at
// 8 g.
constexpr const char* kMotionReadDoc =
    "The settings the chip holds now, converted with the ranges it holds, or None.";
constexpr const char* kEnableMotionDoc =
    "Enable (or disable) a MotionEvent and route it to the INT pin, beside the data-ready "
    "sources; recorded and written again by begin() and after a reconnection.";
// One text for the three overloads of start_motion_event_reading, which differ only in how they
// name the line: a sysfs pin number, a chip with an offset, or a line name.
constexpr const char* kStartEventsDoc =
    "Start the motion event reader: on each rising edge of the INT pin (sysfs gpio_pin, a GPIO "
    "chip and line offset, or a line name) it reads INT_STA, clears the interrupt and calls "
    "callback(MotionEvent, timestamp_ns) once per event, on its own thread with the GIL held "
    "(timestamp_ns: CLOCK_MONOTONIC, the edge's kernel time stamp on a GPIO chip line). False when "
    "it already runs or the interrupt-driven reader runs: one reader of the INT pin at a time.";
constexpr const char* kStopEventsDoc =
    "Stop the motion event reader; a wait for an edge ends at once.";
constexpr const char* kLineErrorDoc =
    "Why the INT line named by the last start of the interrupt-driven or motion event reader could "
    "not be had (a missing chip, line or value file, a line another program holds, 'Permission "
    "denied' with the device's path), or why that reader lost it while running (its GPIO chip "
    "removed; the reader then ends by itself); None while the line is fine. A start opens its "
    "line before it returns, so this is set as soon as the start returns.";
constexpr const char* kToEulerDoc = "Convert Quaternion to Euler angles in degrees";

constexpr const char* kCloseDoc =
    "Stop the readers, close the bus and free the device. Idempotent; any later call raises "
    "ValueError.";
constexpr const char* kLogToPythonDoc =
    "Send this device's messages to the 'libnavlet' logger of Python's logging (INFO, WARNING, "
    "ERROR) "
    "instead of standard error; False restores standard error. Messages are emitted on a thread of "
    "the "
    "module, shortly after the library logs them.";
constexpr const char* kUartInitDoc = "A chip on a serial port (UART register protocol).";

/// The result and argument types of a member function of the device.
template <typename T>
struct Signature;
// Splits a member function pointer into its result and its argument list, which Forward unpacks
// again. The primary template is only declared, so a pointer that matches none of the four forms
// fails to compile.
template <typename R, typename... A>
struct Signature<R (BNO055::*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};
// Since C++17 noexcept is part of a function's type, so the noexcept forms need specialisations of
// their own. They inherit both aliases from the plain form, which keeps the definitions in one
// place.
template <typename R, typename... A>
struct Signature<R (BNO055::*)(A...) noexcept> : Signature<R (BNO055::*)(A...)> {};
// Const is part of the member pointer's type as well; without this form a const getter could not
// be bound through forward.
template <typename R, typename... A>
struct Signature<R (BNO055::*)(A...) const> : Signature<R (BNO055::*)(A...)> {};
// The combination is a fourth distinct type: a const noexcept member matches neither the const
// form nor the noexcept one.
template <typename R, typename... A>
struct Signature<R (BNO055::*)(A...) const noexcept> : Signature<R (BNO055::*)(A...)> {};

/// Forwards a Python call of a bound method to the device, which must not be
/// closed.
template <auto Method, typename Args = typename Signature<decltype(Method)>::Args>
struct Forward;
// The arguments arrive packed in a tuple so that the specialisation can deduce them as a pack.
// call() then has an ordinary, fully typed parameter list, from which pybind11 works out the
// argument converters and the signature shown in the docstring.
template <auto Method, typename... A>
struct Forward<Method, std::tuple<A...>> {
    static typename Signature<decltype(Method)>::Result call(Device& self, A... args) {
        // get() raises ValueError on a closed device before anything is called. std::forward moves
        // arguments the method takes by value and passes references through. The GIL stays held
        // for the whole call, so other Python threads wait while the device works.
        return (self.get().*Method)(std::forward<A>(args)...);
    }
};

// Yields a plain function pointer, one instantiation per method, for use in def(). It takes a
// single non-overloaded member; the name of an overloaded one is ambiguous here and needs a cast
// first, as for kStartIrqSysfs, or a lambda.
template <auto Method>
constexpr auto forward = &Forward<Method>::call;

/// A stop, run without the GIL (the worker may be waiting for it).
template <void (BNO055::*Stop)()>
void stopWithoutGil(Device& self) {
    // The member to call is a template argument, so &stopWithoutGil<...> is itself a plain
    // function taking only the device. The callable kept for the garbage collector is not dropped
    // here; it stays in its slot until a later start replaces it or the device is released.
    self.withoutGil([](BNO055& device) {
        (device.*Stop)();
        // A value for withoutGil to pass on, as it does with the bool of a start; nobody reads it.
        return 0;
    });
}

/// A start with a Python callable, run without the GIL. The callable is
/// taken as an rvalue so that it is moved out of pybind11's argument caster
/// (a copy would change its reference count); on success the device keeps a
/// share of it for the garbage collector.
template <typename Adapted, auto Start, typename Arg>
bool startWithoutGil(Device& self, Arg arg, py::object&& callback, Device::Reader reader) {
    // Wrapped while the GIL is still held and before the start gives it up. From here on the
    // callable can change hands between threads through its shared owner without touching the
    // Python reference count.
    SharedCallable callable = share(std::move(callback));
    // The adapter gets a copy of the share, so the local one survives for keep() below. The reader
    // may deliver before keep() has run; that works because the adapter's own share already keeps
    // the callable alive.
    const bool started =
        self.withoutGil([&](BNO055& device) { return (device.*Start)(arg, Adapted(callable)); });
    // Only a successful start replaces the share in the slot. After a refused start the slot still
    // holds the callable of the earlier start, which a reader still running may be using, and the
    // new callable goes when the local share does.
    if (started) {
        self.keep(reader, std::move(callable));
    }
    return started;
}

/// The same for a start whose arguments `start` binds: called as
/// start(device, adapted callback).
template <typename Adapted, typename Start>
bool startBoundWithoutGil(Device& self, py::object&& callback, Device::Reader reader, Start start) {
    // Shared before the GIL is released and kept only on success, for the reasons given in
    // startWithoutGil.
    SharedCallable callable = share(std::move(callback));
    // `start` is called before this function returns. The binding lambdas can therefore capture
    // the pin, chip, offset or line name by reference: pybind11 keeps the converted arguments
    // alive until the bound call ends.
    const bool started =
        self.withoutGil([&](BNO055& device) { return start(device, Adapted(callable)); });
    if (started) {
        self.keep(reader, std::move(callable));
    }
    return started;
}

// The sysfs forms of the interrupt-driven reader among its overloads.
constexpr auto kStartIrqSysfs =
    static_cast<bool (BNO055::*)(std::int32_t, BNO055::RawDataCallback)>(
        &BNO055::startInterruptDrivenReading);
// An overloaded name cannot serve as a template argument, so the cast picks the form that takes a
// pin number. The forms with a chip or a line name go through startBoundWithoutGil, which accepts
// more or other arguments than a single value.
constexpr auto kStartIrqSysfsTimed =
    static_cast<bool (BNO055::*)(std::int32_t, BNO055::TimedRawDataCallback)>(
        &BNO055::startInterruptDrivenReadingTimed);

}  // namespace

// Moves the Python reference into a heap object with a shared owner. Each call makes a holder of
// its own, so the same callable passed to two starts is held by two separate references, which is
// what the garbage collector has to see.
SharedCallable share(py::object&& callable) {
    ++moduleState().callables;
    // The deleter runs wherever the last share goes away, possibly on a thread without the GIL.
    return SharedCallable(new py::object(std::move(callable)), [](py::object* held) {
        {
            // Taking the GIL nests, so this also works when the dropping thread already holds it.
            // It must cover the delete, which lowers the reference count and may run Python
            // finalizers.
            py::gil_scoped_acquire gil;
            delete held;
        }
        // Counted down after the delete, so the count includes a holder until its Python reference
        // has been dropped; a count of zero means none is left to free.
        --moduleState().callables;
    });
}

// Enters the device in the module's set and routes its log messages. The logger captures the route
// and not this object: the library may finish a release on a reader thread, and a message logged
// there must not reach into a Device that is already gone.
void Device::init() {
    moduleState().devices.insert(this);
    // Installed before any reader can run; the route decides per message.
    device_->setLogger([route = log_](navletlib::LogLevel level, std::string_view text) {
        // The order of the test matters: with Python logging off, push() is not called at all.
        // With it on, a message that push() does not accept falls back to standard error instead
        // of being lost.
        if (!route->toPython.load() || !moduleState().log.push(level, text)) {
            writeStderrLine(level, text);
        }
    });
}

Device::~Device() {
    // Done before release(), which may give up the GIL while it waits for reader threads; Python
    // threads running in that time would otherwise find a half-released device in the set.
    moduleState().devices.erase(this);
    release();  // nobody is inside a call: each holds a reference to this object
}

// The gate for calls that need an open device. The reference is good only while device_ is set; a
// method that keeps the GIL throughout is protected, because close() is itself a Python call and
// needs the GIL.
BNO055& Device::get() {
    if (!device_) {
        throw py::value_error("the BNO055 device is closed");
    }
    return *device_;
}

// Refuses at once instead of waiting for the other call, and a refusal changes nothing, so the
// caller can try again later. On a device already closed, release() returns immediately, which
// makes a second close harmless.
void Device::close() {
    if (busy_ > 0) {
        throw std::runtime_error(
            "the BNO055 device is in use by another thread and cannot be closed now");
    }
    release();
}

// Common end of close() and the destructor: take the device out, destroy it with the GIL free,
// then drop the device's shares of the callables. The order is what keeps other Python threads and
// the readers out of trouble.
void Device::release() noexcept {
    if (!device_) {
        return;
    }
    // Emptied before the GIL is given up. A Python thread that runs during the destruction then
    // gets ValueError from get(), and a second release() returns at its first test; neither can
    // touch the object being destroyed.
    std::unique_ptr<BNO055> device = std::move(device_);
    // Giving up a GIL that the thread does not hold is a fatal error in Python, so the release is
    // made only when the check says it is held.
    if (PyGILState_Check() != 0) {
        // The destructor joins the reader threads, and one of them may be waiting for the GIL to
        // deliver a reading; keeping the lock here would leave both waiting for each other. The
        // guard takes the GIL back at the end of this block.
        py::gil_scoped_release unlocked;
        device.reset();
    } else {
        device.reset();
    }
    // Dropped only after the device is destroyed. A reader thread that still has to finish has its
    // own share in its adapter, so resetting these does not pull the callable from under it. The
    // deleter takes the GIL itself, so both branches above may lead here.
    for (SharedCallable& callable : callables_) {
        callable.reset();
    }
}

// Raises ValueError on a closed device before anything is changed. The choice belongs to this
// device's route, so other devices keep theirs.
void Device::logToPython(bool enable) {
    get();
    // The log thread is made ready before the flag is set, so that a message sent to the Python
    // queue has a thread to emit it. Turning the route off only clears the flag and does not stop
    // the thread.
    if (enable) {
        ensureLogThread();
    }
    // The logger loads this flag for each message, possibly on another thread, so the change
    // applies from the next message on, without installing the logger again.
    log_->toPython.store(enable);
}

// Reports one reference per slot, the one inside the shared holder, however many C++ shares point
// to it. Counting the adapters' shares too would tell the collector of more references than exist.
int Device::traverse(visitproc visit, void* arg) const {
    for (const SharedCallable& callable : callables_) {
        if (callable && *callable) {
            // The macro uses the names visit and arg, so the parameters must keep them, and it
            // returns from this function at once when the visitor gives a non-zero result.
            Py_VISIT(callable->ptr());
        }
    }
    return 0;
}

// Breaks a reference cycle by replacing the callable inside each shared holder. The shares stay in
// their slots, since a reader may still be running with the same holder.
void Device::clear() {
    // The reader keeps calling its (now empty) callable: None, which raises
    // TypeError, dropped like any error of a callback.
    for (const SharedCallable& callable : callables_) {
        // A slot is empty until a start of its kind has succeeded; there is then no holder to
        // write to.
        if (callable) {
            *callable = py::none();
        }
    }
}

// Counts occupied slots, not running readers: a stopped reader's callable still counts, and so
// does a holder that clear() has set to None. After release() the result is 0.
int Device::heldCallables() const {
    int n = 0;
    for (const SharedCallable& callable : callables_) {
        n += callable ? 1 : 0;
    }
    return n;
}

// Must run after bindTypes: pybind11 converts default arguments such as OpMode.NDOF when def() is
// called, so the enumeration has to be registered by then. UARTConfig comes before the device
// class, whose second constructor takes it.
void bindDevice(py::module_& m) {
    using UARTConfig = BNO055::UARTConfig;
    // The Python defaults are read from a default-constructed UARTConfig, so a changed default in
    // the C++ struct shows up here without an edit.
    py::class_<UARTConfig>(m, "UARTConfig")
        .def(py::init(
                 [](std::string device, std::int32_t baudRate, double timeoutSec, bool lowLatency) {
                     // Positional initialisation: the order must match the order of the fields in
                     // UARTConfig.
                     return UARTConfig{std::move(device), baudRate, timeoutSec, lowLatency};
                 }),
             "device"_a = UARTConfig{}.device, "baud_rate"_a = UARTConfig{}.baud_rate,
             "timeout_sec"_a = UARTConfig{}.timeout_sec, "low_latency"_a = UARTConfig{}.low_latency)
        .def_readwrite("device", &UARTConfig::device)
        .def_readwrite("baud_rate", &UARTConfig::baud_rate)
        .def_readwrite("timeout_sec", &UARTConfig::timeout_sec)
        .def_readwrite("low_latency", &UARTConfig::low_latency)
        .def("__repr__", [](const UARTConfig& c) {
            // Python's own repr quotes and escapes the path and writes the timeout in its shortest
            // exact form: 0.1 appears as 0.1, where std::to_string would give 0.100000.
            return "<UARTConfig device=" + std::string(py::repr(py::str(c.device))) +
                   " baud_rate=" + std::to_string(c.baud_rate) +
                   " timeout_sec=" + std::string(py::repr(py::float_(c.timeout_sec))) +
                   " low_latency=" + (c.low_latency ? "True" : "False") + ">";
        });

    // Sets up the type for Python's cyclic garbage collector, which pybind11 types do not take
    // part in by default. The callback runs while the type is being built, when its flags and
    // slots can still be changed.
    py::class_<Device> device(
        m, "BNO055", py::custom_type_setup([](PyHeapTypeObject* heapType) {
            PyTypeObject* type = &heapType->ht_type;
            // The flag and the tp_traverse slot belong together: Python expects a type that
            // declares garbage collection to be traversable.
            type->tp_flags |= Py_TPFLAGS_HAVE_GC;
            type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
                // Since Python 3.9 an instance of a heap type holds a reference to its type and
                // has to report it; without this visit the collector could not account for that
                // reference.
                Py_VISIT(Py_TYPE(self));
                // The collector can run between the allocation of the Python object and the end of
                // its constructor. Until the holder exists there is no Device to visit, so only
                // the type is reported.
                if (py::detail::is_holder_constructed(self)) {
                    return py::handle(self).cast<Device&>().traverse(visit, arg);
                }
                return 0;
            };
            type->tp_clear = [](PyObject* self) -> int {
                // The same guard as in tp_traverse: an object whose constructor failed or has not
                // finished has no callables to clear.
                if (py::detail::is_holder_constructed(self)) {
                    py::handle(self).cast<Device&>().clear();
                }
                return 0;
            };
        }));
    // Constructor overloads are tried in order: BNO055() takes the I2C form with its defaults, and
    // a UARTConfig does not convert to an address and so reaches the second. An address such as
    // 300 does not fit eight bits, matches neither and raises TypeError.
    device
        .def(py::init<std::uint8_t, std::string_view>(), "address"_a = std::uint8_t{0x28},
             "device"_a = "/dev/i2c-1")
        .def(py::init<const UARTConfig&>(), "config"_a, kUartInitDoc)
        .def("begin", forward<&BNO055::begin>, "mode"_a = OpMode::NDOF)
        .def("reset", forward<&BNO055::reset>)
        .def("set_mode", forward<&BNO055::setMode>, "mode"_a)
        .def("get_mode", forward<&BNO055::getMode>)
        .def("set_ext_crystal_use", forward<&BNO055::setExtCrystalUse>, "use_xtal"_a)
        .def("set_axis_remap", forward<&BNO055::setAxisRemap>, "config"_a, kSetAxisRemapDoc)
        .def("set_axis_sign", forward<&BNO055::setAxisSign>, "sign"_a, kSetAxisSignDoc)
        .def("set_data_ready_interrupts", forward<&BNO055::setDataReadyInterrupts>, "sources"_a,
             kSetDataReadyDoc)
        .def("set_accel_config", forward<&BNO055::setAccelConfig>, "config"_a, kSensorSettingsDoc)
        .def("get_accel_config", forward<&BNO055::getAccelConfigNoexcept>, kSettingsReadDoc)
        .def("set_gyro_config", forward<&BNO055::setGyroConfig>, "config"_a, kSensorSettingsDoc)
        .def("get_gyro_config", forward<&BNO055::getGyroConfigNoexcept>, kSettingsReadDoc)
        .def("set_mag_config", forward<&BNO055::setMagConfig>, "config"_a, kSensorSettingsDoc)
        .def("get_mag_config", forward<&BNO055::getMagConfigNoexcept>, kSettingsReadDoc)
        .def("set_any_motion", forward<&BNO055::setAnyMotion>, "config"_a, kMotionSettingsDoc)
        .def("get_any_motion", forward<&BNO055::getAnyMotionNoexcept>, kMotionReadDoc)
        .def("set_no_motion", forward<&BNO055::setNoMotion>, "config"_a, kMotionSettingsDoc)
        .def("get_no_motion", forward<&BNO055::getNoMotionNoexcept>, kMotionReadDoc)
        .def("set_high_g", forward<&BNO055::setHighG>, "config"_a, kMotionSettingsDoc)
        .def("get_high_g", forward<&BNO055::getHighGNoexcept>, kMotionReadDoc)
        .def("set_gyro_any_motion", forward<&BNO055::setGyroAnyMotion>, "config"_a,
             kMotionSettingsDoc)
        .def("get_gyro_any_motion", forward<&BNO055::getGyroAnyMotionNoexcept>, kMotionReadDoc)
        .def("set_gyro_high_rate", forward<&BNO055::setGyroHighRate>, "config"_a,
             kMotionSettingsDoc)
        .def("get_gyro_high_rate", forward<&BNO055::getGyroHighRateNoexcept>, kMotionReadDoc)
        .def("enable_motion_event", forward<&BNO055::enableMotionEvent>, "event"_a,
             "enabled"_a = true, kEnableMotionDoc)
        .def("is_motion_event_enabled", forward<&BNO055::isMotionEventEnabled>, "event"_a,
             "Whether the chip holds the event enabled and routed to the INT pin.")
        .def(
            "start_motion_event_reading",
            [](Device& self, std::int32_t gpioPin, py::object&& callback) {
                // The three overloads are told apart by their arguments: an int with a callable, a
                // str with an int and a callable, or a str with a callable. All use the Events
                // slot, so a successful start by any form replaces the callable kept there.
                return startBoundWithoutGil<EventAdapter>(
                    self, std::move(callback), Device::Events,
                    [&](BNO055& device, EventAdapter adapted) {
                        return device.startMotionEventReading(gpioPin, std::move(adapted));
                    });
            },
            "gpio_pin"_a, "callback"_a, kStartEventsDoc)
        .def(
            "start_motion_event_reading",
            [](Device& self, const std::string& chip, std::uint32_t lineOffset,
               py::object&& callback) {
                // line_offset is unsigned, so a negative offset matches no overload and raises
                // TypeError before the device is touched.
                return startBoundWithoutGil<EventAdapter>(
                    self, std::move(callback), Device::Events,
                    [&](BNO055& device, EventAdapter adapted) {
                        return device.startMotionEventReading(chip, lineOffset, std::move(adapted));
                    });
            },
            "chip"_a, "line_offset"_a, "callback"_a, kStartEventsDoc)
        .def(
            "start_motion_event_reading",
            [](Device& self, const std::string& lineName, py::object&& callback) {
                return startBoundWithoutGil<EventAdapter>(
                    self, std::move(callback), Device::Events,
                    [&](BNO055& device, EventAdapter adapted) {
                        return device.startMotionEventReading(lineName, std::move(adapted));
                    });
            },
            "line_name"_a, "callback"_a, kStartEventsDoc)
        .def("stop_motion_event_reading", &stopWithoutGil<&BNO055::stopMotionEventReading>,
             kStopEventsDoc)
        .def(
            "interrupt_line_error",
            [](Device& self) -> std::optional<std::string> {
                // An empty string stands for a line without an error and becomes None, so Python
                // code can test the result directly.
                std::string why = self.get().interruptLineError();
                if (why.empty()) {
                    return std::nullopt;
                }
                return why;
            },
            kLineErrorDoc)
        .def("get_accelerometer", forward<&BNO055::getAccelerometerNoexcept>)
        .def("get_magnetometer", forward<&BNO055::getMagnetometerNoexcept>)
        .def("get_gyroscope", forward<&BNO055::getGyroscopeNoexcept>)
        .def("get_euler_angles", forward<&BNO055::getEulerAnglesNoexcept>)
        .def("get_linear_acceleration", forward<&BNO055::getLinearAccelerationNoexcept>)
        .def("get_gravity", forward<&BNO055::getGravityNoexcept>)
        .def("get_quaternion", forward<&BNO055::getQuaternionNoexcept>)
        .def("get_temperature", forward<&BNO055::getTemperatureNoexcept>)
        .def("get_raw_sensor_data", forward<&BNO055::getRawSensorDataNoexcept>)
        .def("get_all_data", forward<&BNO055::getAllDataNoexcept>, kGetAllDataDoc)
        .def("get_calibration_status",
             [](Device& self) -> std::optional<CalibrationStatus> {
                 // Fetched outside the try block on purpose of the distinction it makes: a closed
                 // device raises ValueError, while a failure in the read itself becomes None.
                 BNO055& device = self.get();
                 try {
                     return device.getCalibrationStatus();
                 } catch (...) {
                     return std::nullopt;
                 }
             })
        .def("get_diagnostics", forward<&BNO055::getDiagnostics>)
        .def("get_link_health", forward<&BNO055::getLinkHealth>,
             "The link's health in numbers: transactions, retries, refused readings by check, "
             "freezes, reconnections and the polling readers' pace. Never touches the bus.")
        .def_property(
            "read_twice", forward<&BNO055::readTwice>, forward<&BNO055::setReadTwice>,
            "Read-twice mode: every burst of the outputs read twice, delivered only when both "
            "agree.")
        .def("get_chip_info", forward<&BNO055::getChipInfoNoexcept>,
             "The chip's identities and revisions (one read), or None.")
        .def("get_self_test_result", forward<&BNO055::getSelfTestResultNoexcept>,
             "The last self-test's result (the power-on one unless run_self_test() ran since), or "
             "None.")
        .def("get_system_status", forward<&BNO055::getSystemStatusNoexcept>,
             "What the chip is doing now, or None.")
        .def("get_system_error", forward<&BNO055::getSystemErrorNoexcept>,
             "The chip's error code, or None.")
        .def(
            "get_unique_id",
            [](Device& self) -> std::optional<py::bytes> {
                // The optional is tested here because the result is turned into bytes by hand;
                // left to pybind11's standard conversions, the array would arrive as a list of 16
                // integers.
                const auto id = self.get().getUniqueIdNoexcept();
                if (!id) {
                    return std::nullopt;
                }
                // The length is passed explicitly, so zero bytes inside the identifier do not cut
                // it short.
                return py::bytes(reinterpret_cast<const char*>(id->data()), id->size());
            },
            "The chip's 16-byte unique identifier (register page 1, selected for about 10 ms), or "
            "None.")
        .def("run_self_test", forward<&BNO055::runSelfTestNoexcept>,
             "Run the chip's self-test through CONFIG mode and back (at most 1.5 s); None when it "
             "could not run or be "
             "read.")
        .def(
            "save_calibration_file",
            [](Device& self, const FsPath& path) {
                return self.get().saveCalibrationFile(path.bytes);
            },
            "filepath"_a)
        .def(
            "load_calibration_file",
            [](Device& self, const FsPath& path) {
                return self.get().loadCalibrationFile(path.bytes);
            },
            "filepath"_a)
        .def(
            "enable_auto_calibration",
            [](Device& self, const FsPath& path) { self.get().enableAutoCalibration(path.bytes); },
            "filepath"_a)
        .def("disable_auto_calibration", forward<&BNO055::disableAutoCalibration>)
        .def("get_sensor_offsets",
             [](Device& self) {
                 // The block is filled through a reference and the bool tells whether that worked.
                 // A failure raises RuntimeError, so a zeroed or partly filled block is not
                 // mistaken for real offsets and written back later.
                 BNO055::OffsetBlock block{};
                 if (!self.get().getSensorOffsets(block)) {
                     throw std::runtime_error("Failed to get sensor offsets");
                 }
                 return block;
             })
        .def(
            "set_sensor_offsets",
            [](Device& self, const BNO055::OffsetBlock& data) {
                self.get().setSensorOffsets(data);
            },
            "data"_a)
        .def("enter_suspend_mode",
             [](Device& self) {
                 // As with the calibration status, only a closed device raises. An exception from
                 // the mode change itself is dropped, and the call returns None in either case.
                 BNO055& device = self.get();
                 try {
                     device.enterSuspendMode();
                 } catch (...) {
                 }
             })
        .def("enter_normal_mode",
             [](Device& self) {
                 // The same split as in enter_suspend_mode: ValueError when closed, no report of a
                 // failed change.
                 BNO055& device = self.get();
                 try {
                     device.enterNormalMode();
                 } catch (...) {
                 }
             })
        .def(
            "start_async_reading",
            [](Device& self, double rateHz, py::object&& callback) {
                // The plain and the timed start share the AllData slot, so whichever succeeds last
                // decides which callable the device keeps for the collector.
                return startWithoutGil<AllDataAdapter, &BNO055::startAsyncReading>(
                    self, rateHz, std::move(callback), Device::AllData);
            },
            "rate_hz"_a, "callback"_a, kStartAsyncDoc)
        .def("stop_async_reading", &stopWithoutGil<&BNO055::stopAsyncReading>, kStopAsyncDoc)
        .def(
            "start_raw_async_reading",
            [](Device& self, double rateHz, py::object&& callback) {
                return startWithoutGil<RawAdapter, &BNO055::startRawAsyncReading>(
                    self, rateHz, std::move(callback), Device::Raw);
            },
            "rate_hz"_a, "callback"_a, kStartRawAsyncDoc)
        .def("stop_raw_async_reading", &stopWithoutGil<&BNO055::stopRawAsyncReading>,
             kStopRawAsyncDoc)
        .def(
            "start_interrupt_driven_reading",
            [](Device& self, std::int32_t gpioPin, py::object&& callback) {
                // The sysfs, chip and line name forms, timed or not, all use the Interrupt slot,
                // apart from the Events slot of the motion event reader.
                return startWithoutGil<RawAdapter, kStartIrqSysfs>(
                    self, gpioPin, std::move(callback), Device::Interrupt);
            },
            "gpio_pin"_a, "callback"_a, kStartInterruptDoc)
        .def(
            "start_interrupt_driven_reading",
            [](Device& self, const std::string& chip, std::uint32_t lineOffset,
               py::object&& callback) {
                return startBoundWithoutGil<RawAdapter>(
                    self, std::move(callback), Device::Interrupt,
                    [&](BNO055& device, RawAdapter adapted) {
                        return device.startInterruptDrivenReading(chip, lineOffset,
                                                                  std::move(adapted));
                    });
            },
            "chip"_a, "line_offset"_a, "callback"_a, kStartInterruptLineDoc)
        .def(
            "start_interrupt_driven_reading",
            [](Device& self, const std::string& lineName, py::object&& callback) {
                return startBoundWithoutGil<RawAdapter>(
                    self, std::move(callback), Device::Interrupt,
                    [&](BNO055& device, RawAdapter adapted) {
                        return device.startInterruptDrivenReading(lineName, std::move(adapted));
                    });
            },
            "line_name"_a, "callback"_a, kStartInterruptNamedDoc)
        .def("stop_interrupt_driven_reading", &stopWithoutGil<&BNO055::stopInterruptDrivenReading>,
             kStopInterruptDoc)
        .def(
            "start_async_reading_timed",
            [](Device& self, double rateHz, py::object&& callback) {
                // The adapter type is the same as for the untimed start; the timed callback calls
                // it with a second argument, which selects the form of its call operator that
                // passes the stamp on.
                return startWithoutGil<AllDataAdapter, &BNO055::startAsyncReadingTimed>(
                    self, rateHz, std::move(callback), Device::AllData);
            },
            "rate_hz"_a, "callback"_a, kStartAsyncTimedDoc)
        .def(
            "start_raw_async_reading_timed",
            [](Device& self, double rateHz, py::object&& callback) {
                return startWithoutGil<RawAdapter, &BNO055::startRawAsyncReadingTimed>(
                    self, rateHz, std::move(callback), Device::Raw);
            },
            "rate_hz"_a, "callback"_a, kStartRawAsyncTimedDoc)
        .def(
            "start_interrupt_driven_reading_timed",
            [](Device& self, std::int32_t gpioPin, py::object&& callback) {
                return startWithoutGil<RawAdapter, kStartIrqSysfsTimed>(
                    self, gpioPin, std::move(callback), Device::Interrupt);
            },
            "gpio_pin"_a, "callback"_a, kStartInterruptTimedDoc)
        .def(
            "start_interrupt_driven_reading_timed",
            [](Device& self, const std::string& chip, std::uint32_t lineOffset,
               py::object&& callback) {
                return startBoundWithoutGil<RawAdapter>(
                    self, std::move(callback), Device::Interrupt,
                    [&](BNO055& device, RawAdapter adapted) {
                        return device.startInterruptDrivenReadingTimed(chip, lineOffset,
                                                                       std::move(adapted));
                    });
            },
            "chip"_a, "line_offset"_a, "callback"_a, kStartInterruptTimedDoc)
        .def(
            "start_interrupt_driven_reading_timed",
            [](Device& self, const std::string& lineName, py::object&& callback) {
                return startBoundWithoutGil<RawAdapter>(
                    self, std::move(callback), Device::Interrupt,
                    [&](BNO055& device, RawAdapter adapted) {
                        return device.startInterruptDrivenReadingTimed(lineName,
                                                                       std::move(adapted));
                    });
            },
            "line_name"_a, "callback"_a, kStartInterruptTimedDoc)
        // Beyond the device's own operations: lifetime and logging.
        .def("close", &Device::close, kCloseDoc)
        .def_property_readonly("closed", &Device::closed, "True once close() has run.")
        .def("__enter__",
             [](py::object self) {
                 // Called only for its check: entering a with block on a closed device raises
                 // ValueError at once instead of at the first use inside the block.
                 self.cast<Device&>().get();
                 // Returning the object received keeps its identity, so the name bound by `as` is
                 // the very object given to the with statement.
                 return self;
             })
        .def("__exit__",
             [](Device& self, const py::object&, const py::object&, const py::object&) {
                 // close() raises RuntimeError here when another thread is inside a call, and the
                 // device then stays open after the block.
                 self.close();
                 // False lets an exception from the body of the with block go on to the caller.
                 return false;
             })
        .def("log_to_python", &Device::logToPython, "enable"_a = true, kLogToPythonDoc);

    // A function of the module, not of the class, so it also works on stored quaternions after the
    // device is closed. For example, w and z of about 0.7071 with x = y = 0 give a z of about 90
    // and zero for the other two.
    m.def("to_euler_degrees", &navletlib::toEulerDegrees, "q"_a, kToEulerDoc);
}

}  // namespace navletpy
