// SPDX-License-Identifier: MIT
// The C interface's one error boundary. Every entry point that calls into the
// class library does so through `guarded` (or `onDevice`, which checks the
// handle and the pointers first), and nothing it throws goes further: what
// the C caller gets instead is decided by the entry point's result policy.
#pragma once

#include <functional>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "capi/conversions.hpp"
#include "capi/handle.hpp"
#include "navlet.h"
#include "navletlib/bno055.hpp"

namespace navletcapi {

/// Why a call was not carried out.
enum class Failure {
    MissingArgument,  ///< a null handle, pointer or callback: nothing was tried
    OutOfRange,       ///< the library refused a value (std::invalid_argument)
    NoAnswer,         ///< the chip did not answer for good (IMUError)
    Other,            ///< anything else: out of memory, no thread
};

// ---- The result policies: what each kind of entry point returns for a
// failure. `Type` is what the entry point returns.

/// The bno055_result calls: one code for each failure.
struct ReportsResult {
    using Type = bno055_result;
    static constexpr bno055_result on(Failure failure) noexcept {
        switch (failure) {
            case Failure::MissingArgument:
                return BNO055_ERROR_NULL_ARGUMENT;
            case Failure::OutOfRange:
                return BNO055_ERROR_OUT_OF_RANGE;
            case Failure::NoAnswer:
                return BNO055_ERROR_IO;
            case Failure::Other:
                break;
        }
        return BNO055_ERROR_FAILED;
    }
};

/// The calls that return a value, with one fallback for every failure: false
/// for the bool calls, 0 for bno055_get_mode, NULL for the create calls.
template <typename T, T fallback>
struct ReportsValueOr {
    using Type = T;
    static constexpr T on(Failure) noexcept { return fallback; }
};
using ReportsSuccess = ReportsValueOr<bool, false>;

/// The void calls: a failure is only in the library's log.
struct ReportsNothing {
    using Type = void;
    static constexpr void on(Failure) noexcept {}
};

// ---- The boundary.

/// Runs `action` and returns its result; for anything it throws, what the
/// policy gives for that failure.
template <typename Policy, typename Action>
typename Policy::Type guarded(Action&& action) noexcept {
    try {
        return std::forward<Action>(action)();
    } catch (const std::invalid_argument&) {
        return Policy::on(Failure::OutOfRange);
    } catch (const navletlib::IMUError&) {
        return Policy::on(Failure::NoAnswer);
    } catch (...) {
        return Policy::on(Failure::Other);
    }
}

/// `guarded` on the handle's device, once the handle and every pointer in
/// `required` (outputs, records, callbacks, paths) are there; a missing one
/// is a Failure::MissingArgument, with no call into the library.
template <typename Policy, typename Action, typename... Pointers>
typename Policy::Type onDevice(bno055_handle handle, Action&& action,
                               Pointers... required) noexcept {
    if (handle == nullptr || ((required == nullptr) || ...)) {
        return Policy::on(Failure::MissingArgument);
    }
    return guarded<Policy>([&]() -> typename Policy::Type { return action(handle->device); });
}

// ---- The two shapes most entry points share.

/// A getter: the library's value (or optional: empty is a failed read)
/// converted into *out. True once *out is written; *out is left alone
/// otherwise.
template <typename Out, typename Getter>
bool readInto(bno055_handle handle, Out* out, Getter getter) noexcept {
    return onDevice<ReportsSuccess>(
        handle,
        [&](navletlib::BNO055& device) {
            const auto value = std::invoke(getter, device);
            if constexpr (requires { value.has_value(); }) {
                if (!value.has_value()) {
                    return false;
                }
                *out = toC(*value);
            } else {
                *out = toC(value);
            }
            return true;
        },
        out);
}

/// A setter: the C record converted into the library's value and applied.
template <typename CRecord, typename Config>
bno055_result applySetting(bno055_handle handle, const CRecord* record,
                           void (navletlib::BNO055::*setter)(const Config&)) noexcept {
    return onDevice<ReportsResult>(
        handle,
        [&](navletlib::BNO055& device) {
            (device.*setter)(fromC(*record));
            return BNO055_OK;
        },
        record);
}

}  // namespace navletcapi
