// SPDX-License-Identifier: MIT
// The fuzz programs run every input in microseconds: the library's one way of
// waiting is replaced by a no-op at link time (this definition wins over the
// one in the static library), and the virtual chip switches modes and boots
// in zero time to match.
#include "bus/pause.hpp"

namespace navletlib {

void pause(std::chrono::nanoseconds) noexcept {}

}  // namespace navletlib
