// SPDX-License-Identifier: MIT
// The one way into a device's private state record from the tests.
//
// Tests observe a device through its public interface and through what the
// virtual chip saw (its transaction log and registers, the Transport's open
// and close counts, the emulated devices' descriptors, the process's
// threads). The record is read or set only where nothing outside shows the
// property under test:
//   - tests/bus: the register primitives (read8, write8, readLen, writeLen
//     and their raw forms), open_i2c and reconnect are the units under test;
//     the public calls reach them only behind mode switches and other
//     transactions that would hide the exact retry, reconnection and
//     transaction counts of one primitive;
//   - the bus mutex: that no message is emitted while it is held, and that a
//     reconnection runs with it held (nothing outside can see a lock);
//   - set-up the interface does not offer: a serial response time-out changed
//     after construction (shorter for stretches in which the chip stays
//     silent, which keeps the tests fast; longer for the soak's last
//     reconnection on a loaded machine), a serial path that vanished after
//     construction, a recorded configuration a reconnection is to restore,
//     and opening a serial port whose time-out makes every read fail (its
//     settings are the test's subject);
//   - the recorded configuration where no reconnection can follow to show it:
//     a begin that failed against a chip that never comes back, and the
//     soak's journal of the offset block recorded at each read and its end
//     check;
//   - that a reader's worker ended by itself: natively the process's thread
//     list shows it, but not under the user-mode emulator the ARM builds'
//     tests run in (its own threads come and go in that list);
//   - the serial defaults of the C interface's create function: the default
//     port names a host device no test may open, and the response time-out
//     shows from outside only as an upper bound on a failing read.
#pragma once

#include "core/impl.hpp"

namespace support {

/// The device's private state record.
inline navletlib::BNO055::Impl& record(navletlib::BNO055& device) {
    return navletlib::ImplAccess::of(device);
}
inline const navletlib::BNO055::Impl& record(const navletlib::BNO055& device) {
    return navletlib::ImplAccess::of(device);
}

}  // namespace support
