// SPDX-License-Identifier: MIT
// Register page 1: selecting it under a hold of the bus, reaching its
// registers, and page 0 again on every way out.
#include "bus/page1.hpp"

#include <exception>

#include "bus/internals.hpp"
#include "bus/pause.hpp"

namespace navletlib {

bool selectPage(BNO055::Impl& impl, std::uint8_t page) {
    return impl.write8(reg::PAGE_ID, page);
}

bool selectPageOnce(BNO055::Impl& impl, std::uint8_t page) {
    return bus::Internals::write8_raw(impl, reg::PAGE_ID, page);
}

Page1Guard::Page1Guard(BNO055::Impl& impl) : impl_(impl), hold_(impl) {
    (void)onPage1();
}

Page1Guard::~Page1Guard() {
    bool left = false;
    try {
        left = selectPage(impl_, reg::PAGE_0);
        pause(wrote_ ? reg::WAIT_INIT_WRITE : reg::WAIT_PAGE1_WRITE);
    } catch (const std::exception&) {
        // A throwing logger or lock: page 0 is selected by the next
        // transaction of any thread instead.
    }
    try {
        const MutexLock lock(impl_.busMutex);
        impl_.page1Left = !left;
    } catch (const std::exception&) {
    }
}

bool Page1Guard::onPage1() {
    {
        const MutexLock lock(impl_.busMutex);
        if (selected_ && impl_.reconnectAttempts == reconnects_) {
            return true;
        }
    }
    selected_ = selectPage(impl_, reg::PAGE_1);
    pause(reg::WAIT_PAGE1_WRITE);
    // A reconnection within that write ended with the write itself.
    const MutexLock lock(impl_.busMutex);
    reconnects_ = impl_.reconnectAttempts;
    return selected_;
}

bool Page1Guard::read(std::uint8_t r, std::uint8_t* buf, std::uint8_t n) {
    return onPage1() && impl_.readLen(r, buf, n);
}

void Page1Guard::write(const Page1Writes& writes) {
    for (const auto& w : writes) {
        if (!onPage1()) {
            return;
        }
        wrote_ = true;
        impl_.write8(w.reg, w.value);
        pause(reg::WAIT_PAGE1_WRITE);
    }
}

}  // namespace navletlib
