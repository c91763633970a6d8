// SPDX-License-Identifier: MIT
// Waiting for something another thread does: poll a condition up to a
// deadline instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace support {

using namespace std::chrono_literals;

/// Poll `done` every millisecond until it holds or `limit` has passed.
template <typename Pred>
bool waitFor(Pred done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace support
