// SPDX-License-Identifier: MIT
// Noticing a chip that restarted behind the library's back. After a
// brown-out or a watchdog reset the chip is back in Config with its power-on
// settings: every read still succeeds, but the outputs are zeros. Readers
// compare the chip's mode with the recorded one now and then, and readings
// that a measuring chip cannot give trigger the same comparison at once.
#include "core/impl.hpp"

#include <array>
#include <string>

#include "bus/hold.hpp"
#include "driver/hex.hpp"

namespace navletlib {

namespace {

constexpr std::uint8_t kModeBits = 0x0F;  // OPR_MODE bits 4-7 are reserved

}  // namespace

OpMode BNO055::Impl::recordedMode() const {
    MutexLock lock(busMutex);
    return currentMode;
}

void BNO055::Impl::verifyChipMode() {
    // Before begin the chip holds whatever it powered up with; a
    // configuration operation moves it through Config on purpose.
    if (!configured.load()) {
        return;
    }
    const TryBusHold hold(*this);
    if (!hold.held()) {
        return;
    }
    // One transaction: UNIT_SEL, a reserved byte, OPR_MODE. A restarted chip
    // is back in Config with UNIT_SEL at its power-on value, which the
    // library never writes; so a restart is seen even when a configuration
    // change has since put the mode back. A failing bus is the business of
    // the retrying reads.
    std::array<std::uint8_t, 3> found{};
    if (probeOpen(reg::UNIT_SEL, found.data(), static_cast<std::uint8_t>(found.size())) !=
        Probe::Read) {
        return;
    }
    std::uint8_t expectedMode = 0;
    {
        MutexLock lock(busMutex);
        expectedMode = static_cast<std::uint8_t>(currentMode);
        if ((found[2] & kModeBits) == expectedMode && found[0] == unitSel) {
            return;
        }
        ++unexpectedResets;
    }
    log(LogLevel::Warning, "BNO055 reset detected (mode " + hexByte(found[2]) + ", expected " +
                               hexByte(expectedMode) + "); restoring configuration");
    if (!reconnectNow()) {
        log(LogLevel::Error,
            "BNO055 configuration not restored after its reset; trying again at the next check");
    }
}

bool BNO055::Impl::impossibleReading() {
    {
        const TryBusHold hold(*this);
        if (!hold.held()) {
            // A configuration operation has the chip in Config or on its way
            // out of it: the zeros are not a measurement either.
            return true;
        }
        if (static_cast<std::uint8_t>(recordedMode()) <
            static_cast<std::uint8_t>(OpMode::IMUPlus)) {
            return false;  // without fusion, zeros can be real
        }
    }
    // The transaction itself succeeded, so no failed attempt is counted; a
    // mode mismatch is counted by the check.
    verifyChipMode();
    return true;
}

}  // namespace navletlib
