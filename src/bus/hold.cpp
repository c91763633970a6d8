// Holding the other threads off the bus, and waiting for one's turn.
#include "bus/hold.hpp"

#include <thread>

namespace navletlib {

BusHold::BusHold(BNO055::Impl& impl) : impl_(impl) {
    impl_.configMutex.lock();
    // Holders take configMutex first, so no other thread holds the bus now.
    const MutexLock lock(impl_.busMutex);
    impl_.busHolder = std::this_thread::get_id();
    ++impl_.busHolds;
}

BusHold::~BusHold() {
    {
        const MutexLock lock(impl_.busMutex);
        if (--impl_.busHolds == 0) {
            impl_.busHolder = std::thread::id{};
        }
    }
    impl_.busHoldEnded.notify_all();
    impl_.configMutex.unlock();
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
    const std::uint8_t page0 = reg::PAGE_0;
    if (!attemptWrite(reg::PAGE_ID, &page0, 1, true)) {
        return false;
    }
    page1Left = false;
    return true;
}

}  // namespace navletlib
