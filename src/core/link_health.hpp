// SPDX-License-Identifier: MIT
// What the state record keeps of the link's health: the counters beside the
// specified failure counters, each polling reader's pace, and the watch for
// outputs that stopped moving. Fixed-size; nothing here allocates.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "core/reading_checks.hpp"
#include "navletlib/types.hpp"

namespace navletlib {

/// The counters of LinkHealth kept by the record (under busMutex).
struct LinkCounters {
    std::uint64_t transactions = 0;
    std::array<std::uint32_t, checks::VERDICTS> refused{};  // by checks::Verdict
    std::uint32_t freezes = 0;

    RefusedReadings refusedReadings() const noexcept {
        using V = checks::Verdict;
        const auto at = [this](V v) { return refused[static_cast<std::size_t>(v)]; };
        return RefusedReadings{at(V::Range),    at(V::QuaternionNorm),     at(V::GravityNorm),
                               at(V::AccelSum), at(V::GravityOrientation), at(V::EulerOrientation),
                               at(V::ReadTwice)};
    }
};

/// The intervals between one reader's deliveries: the last CAPACITY in a
/// ring, written by the reader's thread, read by a snapshot (under the
/// record's paceMutex).
class PaceRing {
public:
    static constexpr std::size_t CAPACITY = 512;
    using Clock = std::chrono::steady_clock;

    /// A start: forget the previous run.
    void restart() noexcept {
        count_ = 0;
        next_ = 0;
        readings_ = 0;
        last_.reset();
    }

    /// One reading delivered at `now`.
    void delivered(Clock::time_point now) noexcept {
        ++readings_;
        if (last_) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - *last_);
            intervals_[next_] = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(us.count(), 0, std::numeric_limits<std::uint32_t>::max()));
            next_ = (next_ + 1) % CAPACITY;
            count_ = std::min(count_ + 1, CAPACITY);
        }
        last_ = now;
    }

    ReaderPace snapshot(bool running) const noexcept {
        ReaderPace pace;
        pace.running = running;
        pace.readings = readings_;
        if (count_ == 0) {
            return pace;
        }
        std::array<std::uint32_t, CAPACITY> sorted{};
        std::copy_n(intervals_.begin(), count_, sorted.begin());
        const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(count_);
        std::sort(sorted.begin(), end);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            sum += sorted[i];
        }
        const auto at = [&](double q) {
            const auto i = static_cast<std::size_t>(q * static_cast<double>(count_ - 1) + 0.5);
            return static_cast<double>(sorted[i]) * 1e-6;
        };
        pace.interval_median_s = at(0.5);
        pace.interval_p99_s = at(0.99);
        pace.rate_hz = sum == 0 ? 0 : static_cast<double>(count_) * 1e6 / static_cast<double>(sum);
        return pace;
    }

private:
    std::array<std::uint32_t, CAPACITY> intervals_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::uint64_t readings_ = 0;
    std::optional<Clock::time_point> last_;
};

/// The temperature, which moves slowly: a reading more than STEP_C away from
/// the last one of less than HOLD ago is refused unless it is read twice in
/// a row (a chip's temperature does not jump; a corrupted byte does).
class TemperatureWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int STEP_C = 1;  // the register's resolution: rounding moves it by one
    static constexpr std::chrono::seconds HOLD{2};

    /// True when `celsius`, read at `now`, may be handed out (and is then
    /// the last one).
    bool accept(std::int8_t celsius, Clock::time_point now) noexcept {
        const bool near = known_ && now - at_ < HOLD && std::abs(celsius - last_) <= STEP_C;
        const bool confirmed = pending_ && *pending_ == celsius;
        if (known_ && now - at_ < HOLD && !near && !confirmed) {
            pending_ = celsius;
            return false;
        }
        known_ = true;
        last_ = celsius;
        at_ = now;
        pending_.reset();
        return true;
    }

private:
    bool known_ = false;
    std::int8_t last_ = 0;
    Clock::time_point at_{};
    std::optional<std::int8_t> pending_;
};

/// Outputs that stopped moving. A measuring chip's outputs carry noise and
/// change from one sample to the next; identical output windows for longer
/// than FROZEN_AFTER mean a chip that answers but no longer measures.
class FreezeWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FROZEN_AFTER{800};

    /// What a new window means.
    enum class Seen : std::uint8_t { Moving, Still, Frozen };

    /// `window` (len bytes, at most 45) read at `now`. Frozen once per
    /// episode: after the recovery the next change starts watching again.
    Seen saw(const std::uint8_t* window, std::size_t len, Clock::time_point now) noexcept {
        if (len != len_ || std::memcmp(window, last_.data(), len) != 0) {
            std::memcpy(last_.data(), window, len);
            len_ = len;
            since_ = now;
            reported_ = false;
            return Seen::Moving;
        }
        if (reported_ || now - since_ < FROZEN_AFTER) {
            return Seen::Still;
        }
        reported_ = true;
        return Seen::Frozen;
    }

    /// Forget the last window (a reset or a mode change makes the next one
    /// new).
    void forget() noexcept { len_ = 0; }

private:
    std::array<std::uint8_t, 45> last_{};
    std::size_t len_ = 0;
    Clock::time_point since_{};
    bool reported_ = false;
};

}  // namespace navletlib
