// SPDX-License-Identifier: MIT
#include "fault_option.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <set>

namespace navlet::cli {

namespace {

// Turns the text of a fault option into a FaultEvent and hands it to the virtual chip.
// parseFault() splits the text into a kind and key=value items, checks them with number() and
// probability(), and returns either the event or a message. faultCheck() runs the same parser for
// the command line, so the two cannot disagree on what is valid. FaultTimer sorts events by their
// time and, on its own thread, passes each to armFault() when it is due.
struct KindName {
    std::string_view name;
    navletsim::FaultKind kind;
};

// brownout is absent because parseFault() treats it as an action, not a FaultKind. Keep the array
// size equal to the number of rows: a spare row would have an empty name, and a text with an empty
// kind such as ":count=2" would match it.
constexpr std::array<KindName, 15> kKinds{{
    {"fail", navletsim::FaultKind::Fail},
    {"short-write", navletsim::FaultKind::ShortWrite},
    {"silence", navletsim::FaultKind::Silence},
    {"truncated", navletsim::FaultKind::Truncated},
    {"wrong-length", navletsim::FaultKind::WrongLength},
    {"garbage", navletsim::FaultKind::Garbage},
    {"trickle", navletsim::FaultKind::Trickle},
    {"late", navletsim::FaultKind::Late},
    {"bit7", navletsim::FaultKind::BitSeven},
    {"first-byte", navletsim::FaultKind::FirstByte},
    {"ff", navletsim::FaultKind::AllOnes},
    {"slip-right", navletsim::FaultKind::SlipRight},
    {"slip-left", navletsim::FaultKind::SlipLeft},
    {"random-bit", navletsim::FaultKind::RandomBit},
    {"freeze", navletsim::FaultKind::Freeze},
}};

/// A probability: a decimal number from 0 to 1 (0.05, 1, .5), nothing else.
std::optional<double> probability(std::string_view text) {
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The whole text must be consumed, so "0.5x" fails, and so does "1e-1" in fixed format.
    // Written as !(value > 0), the test also refuses NaN, which from_chars can read and which
    // would slip past value <= 0.
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 1)
        return std::nullopt;
    return value;
}

/// A non-negative integer, decimal or 0x-hexadecimal, at most `max`.
std::optional<unsigned long> number(std::string_view text, unsigned long max) {
    int base = 10;
    // from_chars takes no 0x prefix itself: "0x35" is cut to "35" and gives 53. A bare "0x" stays
    // decimal, stops at the x and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // For an unsigned type from_chars accepts no minus sign, and a value too large for it sets ec
    // instead of wrapping. The limit lets callers narrow the result without loss.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

// This text is not derived from kKinds or parseFault(), so a changed kind, default or key must be
// repeated here by hand.
std::string_view faultHelp() {
    return "FAULT (--fault, repeatable): KIND[:KEY=VALUE[,KEY=VALUE...]]\n"
           "  KIND  fail | short-write | silence | truncated | wrong-length | garbage | trickle | "
           "late | brownout\n"
           "        corrupting a read's bytes: bit7 (bit 7 of a byte flipped) | first-byte | ff (a "
           "byte read as 0xFF) | slip-right | slip-left (the rest of the read shifted by one "
           "bit) | random-bit\n"
           "        freeze (the outputs stop changing until the chip is reset)\n"
           "  count=N        the next N matching transactions (default 1)\n"
           "  for=MS         every matching transaction for MS milliseconds instead of count\n"
           "  rate=P         hit a matching transaction with probability P (0.05; seeded); "
           "without count= or for=, for the rest of the run\n"
           "  skip=N         let the first N matching transactions through (the Nth read: "
           "skip=N-1)\n"
           "  byte=N         corruption: the byte of the read hit (default: drawn)\n"
           "  at=MS          armed MS milliseconds after the chip starts (default 0)\n"
           "  match=any|reads|writes\n"
           "  reg=R          only transactions starting at register R (0x35 or 53)\n"
           "  status=S       UART status byte answered by fail (default 0x07 on reads, 0x03 on "
           "writes)\n"
           "  delay=MS       late: hold-back (default 200); trickle: gap between bytes (default "
           "2)\n"
           "  brownout takes only at=: the chip reboots on its own at that moment.\n"
           "  Corruption hits reads only; freeze hits the next transaction (at= to time it).\n"
           "  Examples: fail:count=5,reg=0x35   silence:at=3000,for=1500   "
           "late:delay=150,match=reads   bit7:rate=0.05,reg=0x08   freeze:at=5000\n";
}

// The kind is settled before the keys are read, because delay=, byte= and status= are checked
// against it; the order of the keys does not matter. "late:delay=150,match=reads" gets a delay of
// 200 ms, then 150, matches reads and stays a Queue event with at 0.
std::variant<FaultEvent, std::string> parseFault(std::string_view text) {
    const auto colon = text.find(':');
    const std::string_view kindText = text.substr(0, colon);
    std::string_view rest =
        colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (colon != std::string_view::npos && rest.empty())
        return "'" + std::string(text) + "': nothing after ':'";

    FaultEvent event;
    bool brownOut = kindText == "brownout";
    if (!brownOut) {
        bool known = false;
        for (const auto& k : kKinds) {
            if (k.name == kindText) {
                event.fault.kind = k.kind;
                known = true;
            }
        }
        if (!known)
            return "unknown fault kind '" + std::string(kindText) + "'";
    } else {
        event.action = FaultEvent::Action::BrownOut;
    }
    // These defaults go in before the loop so that delay= can overwrite them.
    if (event.fault.kind == navletsim::FaultKind::Late)
        event.fault.delay = std::chrono::milliseconds(200);
    if (event.fault.kind == navletsim::FaultKind::Trickle)
        event.fault.delay = std::chrono::milliseconds(2);

    std::set<std::string_view> seen;
    // One day, 86,400,000 ms, fits even a 32-bit long, so the cast below is exact.
    constexpr unsigned long kMaxMs = 24UL * 3600 * 1000;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // Cuts one item off the front: "count=5,reg=0x35" gives "count=5" and leaves "reg=0x35".
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        // The first '=' splits the item. An empty value passes here and is refused by the check of
        // its key.
        const auto eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return "'" + std::string(item) + "': expected KEY=VALUE";
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = item.substr(eq + 1);
        const std::string where = "'" + std::string(item) + "'";
        // The set also serves the checks after the loop, which need to know which keys were given.
        if (!seen.insert(key).second)
            return where + ": " + std::string(key) + " given twice";
        if (brownOut && key != "at")
            return where + ": brownout takes only at=";

        if (key == "at" || key == "for" || key == "delay") {
            const auto ms = number(value, kMaxMs);
            if (!ms)
                return where + ": expected milliseconds";
            const std::chrono::milliseconds d(static_cast<long>(*ms));
            if (key == "at") {
                event.at = d;
            } else if (key == "for") {
                if (d.count() == 0)
                    return where + ": the window must last at least 1 ms";
                // From here on armFault() will call failFor() with this duration instead of
                // queueing the fault.
                event.action = FaultEvent::Action::Window;
                event.duration = d;
            } else {
                if (event.fault.kind != navletsim::FaultKind::Late &&
                    event.fault.kind != navletsim::FaultKind::Trickle)
                    return where + ": delay= applies to late and trickle only";
                event.fault.delay = d;
            }
        } else if (key == "rate") {
            const auto p = probability(value);
            if (!p)
                return where + ": expected a probability above 0, at most 1";
            event.fault.rate = *p;
        } else if (key == "skip" || key == "byte") {
            const auto n = number(value, key == "skip" ? 1'000'000 : 0xFF);
            if (!n)
                return where + ": expected a whole number";
            if (key == "skip") {
                event.fault.skip = static_cast<int>(*n);
            } else {
                if (!event.fault.corrupts())
                    return where + ": byte= applies to the corrupting kinds only";
                event.fault.byte = static_cast<std::size_t>(*n);
            }
        } else if (key == "count") {
            const auto n = number(value, 1'000'000);
            if (!n || *n == 0)
                return where + ": expected a count from 1";
            event.fault.count = static_cast<int>(*n);
        } else if (key == "match") {
            if (value == "any")
                event.fault.match = navletsim::Match::Any;
            else if (value == "reads")
                event.fault.match = navletsim::Match::Reads;
            else if (value == "writes")
                event.fault.match = navletsim::Match::Writes;
            else
                return where + ": expected any, reads or writes";
        } else if (key == "reg" || key == "status") {
            const auto byte = number(value, 0xFF);
            if (!byte)
                return where + ": expected a byte (0 to 0xFF)";
            if (key == "reg") {
                event.fault.reg = static_cast<std::uint8_t>(*byte);
            } else {
                if (event.fault.kind != navletsim::FaultKind::Fail)
                    return where + ": status= applies to fail only";
                if (*byte == 0)
                    return where + ": status 0 is not an error status";
                event.fault.status = static_cast<std::uint8_t>(*byte);
            }
        } else {
            return where + ": unknown key '" + std::string(key) + "'";
        }
    }
    // Judged once all keys are in, so the pair is refused in either order.
    if (seen.count("count") && seen.count("for"))
        return "'" + std::string(text) + "': count= and for= exclude each other";
    // With count= the event stays queued, and with for= it keeps that window. "bit7:rate=0.05" has
    // neither and becomes a window of 365 days.
    if (seen.count("rate") && !seen.count("count") && !seen.count("for")) {
        // A rate alone lasts the whole run.
        event.action = FaultEvent::Action::Window;
        event.duration = std::chrono::hours(24 * 365);
    }
    return event;
}

// BrownOut uses nothing of e.fault, which matches the rule in parseFault() that only at= may
// follow it.
void armFault(navletsim::VirtualChip& chip, const FaultEvent& e) {
    switch (e.action) {
        case FaultEvent::Action::Queue:
            chip.injectFault(e.fault);
            break;
        case FaultEvent::Action::Window:
            chip.failFor(e.duration, e.fault);
            break;
        case FaultEvent::Action::BrownOut:
            chip.brownOut();
            break;
    }
}

// The thread shares ownership of the chip, so the chip outlives it, but it reaches m_ and wake_
// through this and must end before they are destroyed.
FaultTimer::FaultTimer(std::shared_ptr<navletsim::VirtualChip> chip, std::vector<FaultEvent> events)
    : thread_(
          [this, chip = std::move(chip), events = std::move(events)](std::stop_token stop) mutable {
              const auto start = std::chrono::steady_clock::now();
              // One thread can wait for the events in turn only if they are sorted. Being stable,
              // the sort arms events with equal times in the order given.
              std::stable_sort(events.begin(), events.end(),
                               [](const auto& a, const auto& b) { return a.at < b.at; });
              std::unique_lock lock(m_);
              for (const auto& e : events) {
                  // The predicate is constantly false, so a spurious wakeup resumes the wait, and
                  // the call returns false both at the deadline and on a stop; stop_requested()
                  // tells them apart. Deadlines count from start, so delays do not add up, and an
                  // overdue event is armed at once.
                  if (wake_.wait_until(lock, stop, start + e.at, [] { return false; }) ||
                      stop.stop_requested())
                      return;
                  armFault(*chip, e);
              }
          }) {}

CLI::Validator faultCheck() {
    return CLI::Validator(
        [](std::string& text) {
            // CLI11 reads an empty string as acceptance and other text as the error. No message of
            // parseFault() is empty, so a refusal cannot pass as success.
            auto parsed = parseFault(text);
            const auto* why = std::get_if<std::string>(&parsed);
            return why ? *why : std::string();
        },
        "FAULT");
}

}  // namespace navlet::cli
