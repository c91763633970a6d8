// Register page 1: the primitives every page-1 feature (sensor settings,
// motion events, interrupt routing, the unique ID, reconnection) goes through.
#include "bus/pause.hpp"
#include "core/impl.hpp"

namespace navletlib {

void BNO055::Impl::writePage1(const Page1Writes& writes) {
    if (writes.empty()) {
        return;
    }
    write8(reg::PAGE_ID, reg::PAGE_1);
    pause(reg::WAIT_PAGE1_WRITE);
    for (const auto& w : writes) {
        write8(w.reg, w.value);
        pause(reg::WAIT_PAGE1_WRITE);
    }
    write8(reg::PAGE_ID, reg::PAGE_0);
    pause(reg::WAIT_INIT_WRITE);
}

bool BNO055::Impl::readPage1(std::uint8_t r, std::uint8_t* buf, std::uint8_t n) {
    const RecursiveLock config(configMutex);
    // Without page 1 selected the same addresses hold other registers.
    const bool paged = write8(reg::PAGE_ID, reg::PAGE_1);
    pause(reg::WAIT_PAGE1_WRITE);
    const bool ok = paged && readLen(r, buf, n);
    write8(reg::PAGE_ID, reg::PAGE_0);
    pause(reg::WAIT_PAGE1_WRITE);
    return ok;
}

}  // namespace navletlib
