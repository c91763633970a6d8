// SPDX-License-Identifier: MIT
// The loop of every command that writes what a reader hands over (stream,
// record, events): take the items, write each, until a stop is asked, the
// time or the count is up, the reader stalls or the writing fails; then say
// what was lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "bus.hpp"
#include "hand_over.hpp"
#include "session.hpp"

namespace navlet::cli {

/// What `each` made of an item.
enum class Taken { Counted, LeftOut, Failed };
/// Why a drain ended.
enum class DrainEnd { Stopped, Deadline, Count, Stalled, Failed };

struct DrainPlan {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::time_point::max();
    std::uint64_t count = 0;  ///< items counted before the end; 0: no limit
    /// The end when nothing comes for this long; none: waits as long as it takes.
    std::optional<Clock::duration> stallLimit;

    /// The deadline `seconds` after `start` (none for 0), the rest unset.
    static DrainPlan after(Clock::time_point start, double seconds, std::uint64_t count) {
        DrainPlan p;
        if (seconds > 0)
            p.deadline = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
        p.count = count;
        return p;
    }
};

/// Hands the items of `queue` to `each` (oldest first), calling `round`
/// before each batch (false ends the drain as failed), until `plan` or
/// the session ends it. `counted` holds the items `each` counted.
template <typename T, typename Each, typename Round>
DrainEnd drain(HandOver<T>& queue, const Session& session, const DrainPlan& plan,
               std::uint64_t& counted, Each&& each, Round&& round) {
    using Clock = DrainPlan::Clock;
    auto lastItem = Clock::now();
    for (;;) {
        if (session.stopRequested())
            return DrainEnd::Stopped;
        if (Clock::now() >= plan.deadline)
            return DrainEnd::Deadline;
        if (plan.count != 0 && counted >= plan.count)
            return DrainEnd::Count;
        auto batch = queue.take(std::chrono::milliseconds(50));
        if (!round())
            return DrainEnd::Failed;
        if (!batch.empty())
            lastItem = Clock::now();
        for (auto& item : batch) {
            if (plan.count != 0 && counted >= plan.count)
                break;
            const Taken t = each(item);
            if (t == Taken::Failed)
                return DrainEnd::Failed;
            if (t == Taken::Counted)
                ++counted;
        }
        if (plan.stallLimit && Clock::now() - lastItem > *plan.stallLimit)
            return DrainEnd::Stalled;
    }
}

/// Says on standard error how many `what` the queue dropped; true when any were.
template <typename T>
bool reportDropped(const HandOver<T>& queue, const char* what) {
    const auto dropped = queue.dropped();
    if (dropped == 0)
        return false;
    complain(std::to_string(dropped) + " " + what +
             " lost: they came faster than they could be written");
    return true;
}

}  // namespace navlet::cli
