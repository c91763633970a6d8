// SPDX-License-Identifier: MIT
// Register page 1 for the rest of a block: the one way every feature (sensor
// settings, motion events, interrupt routing, the unique ID) reaches it.
#pragma once

#include <cstdint>

#include "bus/hold.hpp"
#include "core/impl.hpp"
#include "core/page1_writes.hpp"

namespace navletlib {

/// The one writer of PAGE_ID: select `page` with the retrying write.
bool selectPage(BNO055::Impl& impl, std::uint8_t page) EXCLUDES(impl.busMutex);
/// The same as one attempt, busMutex held: reconnection's restore, and page
/// 0 selected again before an attempt after a hold that could not leave page 1.
bool selectPageOnce(BNO055::Impl& impl, std::uint8_t page) REQUIRES(impl.busMutex);

/// Holds the bus (BusHold: the configuration lock, the other threads
/// waiting), selects page 1, and selects page 0 again on every way out.
/// Only page-1 registers are reached through it. A reconnection meanwhile
/// (which leaves the chip on page 0) is followed by selecting page 1 again.
class SCOPED_CAPABILITY Page1Guard {
public:
    explicit Page1Guard(BNO055::Impl& impl) ACQUIRE(impl.configMutex);
    ~Page1Guard() RELEASE();
    Page1Guard(const Page1Guard&) = delete;
    Page1Guard& operator=(const Page1Guard&) = delete;

    /// Read `n` bytes from page-1 register `r`; false when page 1 could not
    /// be selected or the read failed for good.
    bool read(std::uint8_t r, std::uint8_t* buf, std::uint8_t n);
    /// Make `writes` in order, each followed by the page-1 wait; nothing when
    /// page 1 could not be selected.
    void write(const Page1Writes& writes);

private:
    /// Page 1 is selected (again, after a reconnection).
    bool onPage1();

    BNO055::Impl& impl_;
    BusHold hold_;
    bool selected_ = false;
    bool wrote_ = false;
    std::uint32_t reconnects_ = 0;  // reconnection attempts when page 1 was selected
};

}  // namespace navletlib
