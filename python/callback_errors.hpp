// SPDX-License-Identifier: MIT
// What becomes of an exception raised by a Python callable that a reader (or
// the motion event reader) calls: by default it is dropped without a trace;
// after set_callback_error_handler(handler) it is handed to the handler.
#pragma once

#include <pybind11/pybind11.h>

namespace navletpy {

/// Called with the GIL held on the reader's thread right after `error` left
/// a callback: hands the exception, its traceback attached, to the handler,
/// or, without one, drops it. Never raises; the reader carries on either way.
void callbackFailed(pybind11::error_already_set& error) noexcept;

/// The module functions set_callback_error_handler and
/// get_callback_error_handler.
void bindCallbackErrors(pybind11::module_& m);

}  // namespace navletpy
