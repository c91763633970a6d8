// SPDX-License-Identifier: MIT
// The cycle period of the polling readers and the deadline of one cycle.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace navletlib::readers {

/// The period for `rateHz`, computed once at the start of a reader: the whole
/// microseconds of 1e6 / rateHz, cut toward zero, as nanoseconds (50 Hz gives
/// 20 ms, 3 Hz gives 333333 µs). A negative rate gives a negative period,
/// which never sleeps. Empty for the rates a start refuses: zero, NaN,
/// infinite, and rates whose period does not fit a signed 64-bit count of
/// nanoseconds.
inline std::optional<std::chrono::nanoseconds> periodFor(double rateHz) noexcept {
    if (!std::isfinite(rateHz) || rateHz == 0.0) {
        return std::nullopt;
    }
    const double micros = std::trunc(1'000'000.0 / rateHz);
    // Every whole number of microseconds below this bound, times 1000, fits.
    constexpr double kMaxMicros =
        static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1000);
    if (!std::isfinite(micros) || std::fabs(micros) >= kMaxMicros) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(micros) * 1000);
}

/// `start + period` for a non-negative period, saturated at the latest time
/// point the clock can hold: a period close to the limit accepted above
/// would otherwise wrap the deadline into the past.
inline std::chrono::steady_clock::time_point deadlineAfter(
    std::chrono::steady_clock::time_point start, std::chrono::nanoseconds period) noexcept {
    using TimePoint = std::chrono::steady_clock::time_point;
    const auto room = TimePoint::max() - start;  // start is never negative on a monotonic clock
    if (period >= room) {
        return TimePoint::max();
    }
    return start + std::chrono::duration_cast<TimePoint::duration>(period);
}

/// Fixed deadlines for a polling reader: each deadline is the previous one
/// plus the period, so a late wake-up is made up in the next cycle instead of
/// being lost. A cycle that ends a whole period or more past its deadline (a
/// stall: a reconnection, a long wait for the bus) drops the missed cycles
/// rather than reading them in a burst: the reading it delivered stands for
/// them, and the schedule starts afresh one period after that reading. A
/// reading taken at the end of a stall is thus never followed at once by
/// another, which the chip would answer with the same sample.
class Schedule {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    Schedule(std::chrono::nanoseconds period, TimePoint start) noexcept
        : period_(period), deadline_(start) {}

    /// Called at the end of a cycle with the current time and the time its
    /// reading was taken (empty when the cycle delivered none): the time to
    /// sleep until before the next cycle, or empty when it is due at once.
    std::optional<TimePoint> next(TimePoint now, std::optional<TimePoint> readingAt) noexcept {
        if (period_ <= std::chrono::nanoseconds(0)) {
            return std::nullopt;  // a negative rate never sleeps
        }
        deadline_ = deadlineAfter(deadline_, period_);
        if (now < deadline_) {
            return deadline_;
        }
        if (now - deadline_ >= period_) {
            // Overran: counted afresh from the reading, or from now when
            // there was none or the callback already took a period.
            deadline_ = readingAt ? deadlineAfter(*readingAt, period_) : now;
            if (now < deadline_) {
                return deadline_;
            }
            deadline_ = now;
        }
        return std::nullopt;
    }

private:
    std::chrono::nanoseconds period_;
    TimePoint deadline_;
};

}  // namespace navletlib::readers
