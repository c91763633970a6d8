// SPDX-License-Identifier: MIT
// The extension module libnavlet. PYBIND11_MODULE gives multi-phase
// initialisation: PyInit_libnavlet checks the interpreter version and returns
// the module definition; everything below runs in the exec step.
#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "callback_errors.hpp"
#include "module_state.hpp"

#ifndef NAVLET_VERSION
#error "NAVLET_VERSION must be defined by the build"
#endif

PYBIND11_MODULE(libnavlet, m) {
    m.doc() = "Python bindings for libnavlet-linux C++ library";
    navletpy::bindTypes(m);
    navletpy::bindHealth(m);
    navletpy::bindLinkHealth(m);
    navletpy::bindSensorSettings(m);
    navletpy::bindMotionEvents(m);
    navletpy::bindDevice(m);
    navletpy::bindSim(m);
    navletpy::bindCallbackErrors(m);
    // Data-ready sources for BNO055.set_data_ready_interrupts.
    m.attr("DATA_READY_ACCEL") = navletlib::DATA_READY_ACCEL;
    m.attr("DATA_READY_MAG") = navletlib::DATA_READY_MAG;
    m.attr("DATA_READY_GYRO") = navletlib::DATA_READY_GYRO;
    m.attr("__version__") = NAVLET_VERSION;
    // Readers still running when the interpreter finalises would be ended
    // by it while they wait for the interpreter lock: stop them first.
    pybind11::module_::import("atexit").attr("register")(
        pybind11::cpp_function(&navletpy::shutDown));
}
