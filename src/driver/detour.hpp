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

}  // namespace navletlib
