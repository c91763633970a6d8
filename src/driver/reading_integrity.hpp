// SPDX-License-Identifier: MIT
// What the readout does with the checks of a reading (core/reading_checks.hpp)
// on the state record: the limits of the moment, the count of a refused
// reading, its message, and the watch for a chip whose outputs froze.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/impl.hpp"
#include "core/reading_checks.hpp"

namespace navletlib {

/// The limits of the recorded mode and sensor ranges, taken under busMutex.
checks::Limits readingLimits(BNO055::Impl& impl) EXCLUDES(impl.busMutex);

/// A reading refused by `verdict`: a failed read attempt (readFailures) and
/// one more refused by that check.
void countRefused(BNO055::Impl& impl, checks::Verdict verdict) EXCLUDES(impl.busMutex);

/// The Warning of a read that gave up because its readings kept being
/// refused, naming the check.
std::string_view refusedMessage(checks::Verdict verdict) noexcept;

/// The temperature against the last one handed out (TemperatureWatch):
/// Verdict::Range for one that jumped and was not read twice in a row.
checks::Verdict temperatureStep(BNO055::Impl& impl, std::int8_t celsius) EXCLUDES(impl.busMutex);

/// Watch the output window a reader read: true when it had not moved for
/// longer than a measuring chip holds it while the recorded mode runs, and
/// the chip was reset and its configuration restored (reconnection's path):
/// the caller reads again. Counted in LinkCounters::freezes, with one Warning.
bool frozen(BNO055::Impl& impl, const std::uint8_t* window, std::size_t len)
    EXCLUDES(impl.busMutex);

}  // namespace navletlib
