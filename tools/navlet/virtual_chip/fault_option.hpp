// SPDX-License-Identifier: MIT
// The faults `navlet sim --fault FAULT` injects, written as:
//
//   KIND[:KEY=VALUE[,KEY=VALUE...]]
//
//   KIND   fail | short-write | silence | truncated | wrong-length | garbage |
//          trickle | late | brownout, the corruption of a read's bytes
//          bit7 | first-byte | ff | slip-right | slip-left | random-bit, and
//          freeze (the outputs stop changing until a reset)
//   count=N         the next N matching transactions (default 1)
//   for=MS          every matching transaction for MS milliseconds instead
//   rate=P          hit a matching transaction with probability P (seeded);
//                   alone, for the rest of the run
//   skip=N          let the first N matching transactions through
//   byte=N          corruption: the byte of the read hit (default: drawn)
//   at=MS           armed MS milliseconds after the chip starts (default 0)
//   match=any|reads|writes
//   reg=R           only transactions starting at register R (0x35 or 53)
//   status=S        UART status byte for fail (default 07 on reads, 03 on writes)
//   delay=MS        late: hold-back (default 200); trickle: gap between bytes (default 2)
//
// brownout takes only at=: the chip reboots on its own at that moment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>

#include "navletsim/chip.hpp"
#include "navletsim/faults.hpp"

namespace navlet::cli {

struct FaultEvent {
    enum class Action { Queue, Window, BrownOut };
    Action action = Action::Queue;
    navletsim::Fault fault;
    std::chrono::milliseconds at{0};
    std::chrono::milliseconds duration{0};  ///< Window only
};

/// The event one FAULT describes, or the reason it is malformed.
std::variant<FaultEvent, std::string> parseFault(std::string_view text);

/// Arms `event` in `chip` now (its `at` is the caller's business).
void armFault(navletsim::VirtualChip& chip, const FaultEvent& event);

/// Arms each event in `chip` once its `at` has passed, counted from the
/// timer's construction, on a thread of its own; what is still waiting when
/// the timer goes is dropped.
class FaultTimer {
public:
    FaultTimer(std::shared_ptr<navletsim::VirtualChip> chip, std::vector<FaultEvent> events);
    FaultTimer(const FaultTimer&) = delete;
    FaultTimer& operator=(const FaultTimer&) = delete;

private:
    std::mutex m_;
    std::condition_variable_any wake_;
    std::jthread thread_;  ///< last: joined first
};

/// Refuses a FAULT that parseFault() cannot read, with its reason.
CLI::Validator faultCheck();

/// The syntax above, for --help.
std::string_view faultHelp();

}  // namespace navlet::cli
