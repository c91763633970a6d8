// SPDX-License-Identifier: MIT
// The standard-error form of a message: one line, "[navletlib::BNO055] ",
// the level's tag, a space, the text. Used by the record's emission rule
// (src/bus/log.cpp) and by the Python module once its logging has closed.
#pragma once

#include <string_view>

#include "navletlib/types.hpp"

namespace navletlib {

/// Write `message` as one line on standard error with one writev, so that
/// lines of concurrent threads never interleave; nothing is allocated, and
/// the outcome of the write is ignored.
void writeLogLine(LogLevel level, std::string_view message) noexcept;

}  // namespace navletlib
