// SPDX-License-Identifier: MIT
// The throwing form of a getter from its Noexcept form.
#pragma once

#include <optional>

#include "navletlib/types.hpp"

namespace navletlib {

/// The value, or IMUError with `message` when there is none.
template <typename T>
T orThrow(std::optional<T> value, const char* message) {
    if (!value) {
        throw IMUError(message);
    }
    return *value;
}

}  // namespace navletlib
