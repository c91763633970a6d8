// SPDX-License-Identifier: MIT
// The opt-in that shows the exceptions raised in reader callbacks.
#include "callback_errors.hpp"

#include <utility>

#include "module_state.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace navletpy {

void callbackFailed(py::error_already_set& error) noexcept {
    try {
        py::object handler = moduleState().callbackErrorHandler;  // a reference for the call
        if (!handler || handler.is_none()) {
            // As the module always did: restored as the thread's pending
            // error, which vanishes with the reader's temporary thread state.
            error.restore();
            return;
        }
        py::object exception = error.value();
        if (error.trace() && PyException_GetTraceback(exception.ptr()) == nullptr) {
            PyException_SetTraceback(exception.ptr(), error.trace().ptr());
        }
        try {
            handler(exception);
        } catch (py::error_already_set& inHandler) {
            // The handler itself failed: Python's own channel for errors
            // that have nowhere to go (sys.unraisablehook).
            inHandler.discard_as_unraisable("libnavlet callback error handler");
        }
    } catch (...) {
        PyErr_Clear();
    }
}

namespace {

constexpr const char* kSetDoc =
    "Hand every exception raised by a reader or event callback to handler(exception), with its "
    "traceback in exception.__traceback__; None (the default) drops them silently. The handler "
    "runs on the reader's thread with the interpreter lock held, right after the failed call, "
    "once per exception; the reader carries on with its next reading either way. An exception "
    "raised by the handler goes to sys.unraisablehook. Applies to every device of the module.";

}  // namespace

void bindCallbackErrors(py::module_& m) {
    m.def(
        "set_callback_error_handler",
        [](py::object handler) {
            if (!handler.is_none() && !PyCallable_Check(handler.ptr())) {
                throw py::type_error("the handler must be callable or None");
            }
            // The previous handler may be running on a reader thread: that
            // call holds its own reference.
            moduleState().callbackErrorHandler = std::move(handler);
        },
        "handler"_a, kSetDoc);
    m.def(
        "get_callback_error_handler",
        []() -> py::object {
            const py::object& handler = moduleState().callbackErrorHandler;
            return handler ? handler : py::none();
        },
        "The handler set by set_callback_error_handler, or None.");
}

}  // namespace navletpy
