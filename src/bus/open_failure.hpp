// SPDX-License-Identifier: MIT
// Why a bus device could not be opened, in words a user can act on: the
// system's own reason and what usually helps.
#pragma once

#include <string>

namespace navletlib {

enum class BusKind { I2C, UART };

/// One line for the log after the open failure itself, for example
/// "/dev/i2c-7: No such device or address (ENXIO): no I2C adapter behind
/// this device node; enable I2C (...)". `error` is the open's errno.
std::string openFailureReason(BusKind kind, const std::string& path, int error);

}  // namespace navletlib
