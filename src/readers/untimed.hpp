// SPDX-License-Identifier: MIT
// The callbacks without a time stamp, carried by the readers in their timed form.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace navletlib::readers {

/// A timed callback that drops the time stamp and calls `callback`; empty
/// when `callback` is, so an empty callback still reads and drops.
template <typename Reading>
std::function<void(const Reading&, std::int64_t)> withoutTimestamp(
    std::function<void(const Reading&)> callback) {
    if (!callback) {
        return {};
    }
    return [inner = std::move(callback)](const Reading& reading, std::int64_t) { inner(reading); };
}

}  // namespace navletlib::readers
