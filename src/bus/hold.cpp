// SPDX-License-Identifier: MIT
// Holding the other threads off the bus, and waiting for one's turn.
#include "bus/hold.hpp"

#include "bus/page1.hpp"

#include <thread>

namespace navletlib {

BusHold::BusHold(BNO055::Impl& impl) : impl_(impl) {
    impl_.configMutex.lock();
    take(impl_);
}

BusHold::~BusHold() {
    end(impl_);
    impl_.configMutex.unlock();
}

void BusHold::take(BNO055::Impl& impl) {
    // Holders take configMutex first, so no other thread holds the bus now
    // for a configuration operation.
    const MutexLock lock(impl.busMutex);
    impl.busHolder = std::this_thread::get_id();
    ++impl.busHolds;
}

void BusHold::end(BNO055::Impl& impl) {
    {
        const MutexLock lock(impl.busMutex);
        if (--impl.busHolds == 0) {
            impl.busHolder = std::thread::id{};
        }
    }
    impl.busHoldEnded.notify_all();
}

// The analysis follows no lock whose taking is decided at run time.
TryBusHold::TryBusHold(BNO055::Impl& impl) NO_THREAD_SAFETY_ANALYSIS
    : impl_(impl),
      held_(impl.configMutex.try_lock()) {
    if (held_) {
        BusHold::take(impl_);
    }
}

TryBusHold::~TryBusHold() NO_THREAD_SAFETY_ANALYSIS {
    if (held_) {
        BusHold::end(impl_);
        impl_.configMutex.unlock();
    }
}

void BNO055::Impl::awaitBusTurn() {
    const auto self = std::this_thread::get_id();
    while (busHolder != std::thread::id{} && busHolder != self) {
        busHoldEnded.wait(busMutex);
    }
}

bool BNO055::Impl::page0Selected() {
    if (!page1Left) {
        return true;
    }
    if (!selectPageOnce(*this, reg::PAGE_0)) {
        return false;
    }
    page1Left = false;
    return true;
}

}  // namespace navletlib
