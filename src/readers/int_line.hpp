// SPDX-License-Identifier: MIT
// The INT line of the interrupt-driven and motion event readers: opened by
// their start, before it returns, and waited on by their worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/impl.hpp"
#include "readers/edge_source.hpp"
#include "readers/worker.hpp"

namespace navletlib::readers {

/// The longest single wait for an edge: it bounds a stop only where nothing
/// can wake the wait (a Transport without cancelInterruptWait).
inline constexpr int kEdgeWaitMs = 100;
/// The period of the timed mode, on a Transport without interrupt source.
inline constexpr std::chrono::milliseconds kTimedPeriod{10};

/// What a start gets: an edge source to wait on; none and no failure: the
/// timed mode; none with a failure: the line cannot be had.
struct IntLine {
    std::unique_ptr<EdgeSource> source;
    std::string failure;
    bool timed() const noexcept { return !source && failure.empty(); }
};

/// Opens the line for a start. On a device whose Transport is open: the
/// Transport's interrupt source, or the timed mode when it has none.
/// Otherwise the GPIO line `line` (sysfs line `pin` for Kind::Sysfs),
/// requested, exported and armed before this returns, waking on the
/// record's intLineWake. A line that cannot be had is logged at once as an
/// Error (after `sysfsMessage` for a sysfs value file) and recorded as the
/// record's intLineFault, which a start otherwise clears.
IntLine openIntLine(BNO055::Impl& impl, const BNO055::Impl::IrqLine& line, std::int32_t pin,
                    std::string_view sysfsMessage);

/// A worker's lost line: log it once (Warning), record it, end by itself.
void reportLost(BNO055::Impl& impl, Worker& worker, const EdgeSource& source);

/// Waits on `source` until the reader stops or the line is lost: `tick()`
/// after every wait that was not ended by a stop, then `onEdge(ns)` for
/// each edge.
template <typename Tick, typename OnEdge>
void waitOnEdges(BNO055::Impl& impl, Worker& worker, EdgeSource& source, Tick tick, OnEdge onEdge) {
    while (worker.running()) {
        const Edge edge = source.waitForEdge(kEdgeWaitMs);
        if (!worker.running()) {
            break;
        }
        if (edge.kind == Edge::Kind::Lost) {
            reportLost(impl, worker, source);
            break;
        }
        tick();
        if (edge.kind == Edge::Kind::Seen) {
            onEdge(edge.ns);
        }
    }
}

/// The timed mode: `tick()` then `onTick()` every kTimedPeriod until stopped.
template <typename Tick, typename OnTick>
void everyPeriod(Worker& worker, Tick tick, OnTick onTick) {
    while (worker.running()) {
        worker.sleepUntil(std::chrono::steady_clock::now() + kTimedPeriod);
        if (worker.running()) {
            tick();
            onTick();
        }
    }
}

}  // namespace navletlib::readers
