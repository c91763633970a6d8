// SPDX-License-Identifier: MIT
// The one way the library waits.
#pragma once

#include <chrono>

namespace navletlib {

/// Sleep for `duration` on the monotonic clock. A signal that interrupts the
/// sleep does not shorten it: the sleep resumes for the remaining time. Zero
/// and negative durations return at once.
void pause(std::chrono::nanoseconds duration) noexcept;

}  // namespace navletlib
