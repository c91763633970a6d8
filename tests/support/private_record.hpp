// The one way into a device's private state record from the tests.
//
// Tests observe a device through its public interface and through what the
// virtual chip saw (its transaction log and registers). The record is read
// or set only where nothing outside shows the property under test:
//   - tests/bus: the register primitives, open_i2c and reconnect are the
//     units under test, and they are private operations of the record;
//   - the bus mutex: that no message is emitted while it is held, and that a
//     reconnection runs with it held;
//   - test set-up the interface does not offer: a shorter response time-out
//     for stretches in which the serial chip stays silent (keeps the tests
//     fast), a serial path that vanished after construction, a failure
//     count or an open bus to carry across a move;
//   - whether a reader's worker has ended by itself or been joined: no public
//     call reports it;
//   - the rate a refused start leaves stored: only an upper bound on machine
//     speed would show it from outside;
//   - the mirrored configuration where no reconnection can follow to show
//     it (a begin that failed against a chip that never comes back; the soak's
//     end check), and the arming of the automatic calibration save;
//   - Impl::log itself (tests/core/log_test.cpp), and what the C interface's
//     create functions hand to the device (path, address, serial settings),
//     which shows only on real hardware.
#pragma once

#include "driver/impl.hpp"

namespace support {

/// The device's private state record.
inline navletlib::BNO055::Impl& record(navletlib::BNO055& device) {
    return navletlib::ImplAccess::of(device);
}
inline const navletlib::BNO055::Impl& record(const navletlib::BNO055& device) {
    return navletlib::ImplAccess::of(device);
}

}  // namespace support
