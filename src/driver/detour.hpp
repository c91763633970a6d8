// SPDX-License-Identifier: MIT
// The configuration detour shared by the operations that write
// configuration registers: they take writes only while the chip is in Config.
#pragma once

#include "bus/hold.hpp"
#include "core/impl.hpp"

namespace navletlib {

/// Switch to Config, run `writes`, switch back to the recorded mode. Done
/// even when the device is in Config already. The bus is held throughout, so
/// no reader takes the outputs of a chip in Config.
template <typename Writes>
void configDetour(BNO055::Impl& impl, Writes writes) {
    const BusHold hold(impl);
    const OpMode previous = impl.recordedMode();
    impl.switchMode(OpMode::Config);
    writes();
    impl.switchMode(previous);
}

/// The one way a chosen setting reaches the chip. With the bus held for the
/// whole operation: `record` stores the setting in the record (busMutex held;
/// it may throw before anything changed) and returns what `write` needs;
/// `write` then writes it within a detour through Config. A lost write is
/// written again by the next reconnection, from the record.
template <typename Record, typename Write>
void applySetting(BNO055::Impl& impl, Record record, Write write) {
    const BusHold hold(impl);
    auto chosen = [&] {
        const MutexLock lock(impl.busMutex);
        return record();
    }();
    configDetour(impl, [&] { write(chosen); });
}

}  // namespace navletlib
