// SPDX-License-Identifier: MIT
#include "navletlib/transport.hpp"

namespace navletlib {

// Base defaults for transports without interrupt support: the wait returns a value-initialised
// result at once, whatever the timeout.
Transport::~Transport() = default;

std::string_view Transport::name() const noexcept {
    return "transport";
}

Transport::InterruptWait Transport::waitForInterrupt(std::chrono::milliseconds /*timeout*/) {
    return {};
}

void Transport::cancelInterruptWait() noexcept {}

}  // namespace navletlib
