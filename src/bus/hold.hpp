// SPDX-License-Identifier: MIT
// Holding the other threads off the bus while one thread has the chip on
// register page 1 or in a configuration detour through Config.
#pragma once

#include "core/impl.hpp"

namespace navletlib {

/// For the rest of a block: the configuration lock taken, and every other
/// thread's register transactions waiting (readers wait, they do not drop
/// or deliver). Nests on one thread. The only taker of the configuration
/// lock: one configuration operation at a time, and none while the bus is
/// held by another thread.
class SCOPED_CAPABILITY BusHold {
public:
    explicit BusHold(BNO055::Impl& impl) ACQUIRE(impl.configMutex);
    ~BusHold() RELEASE();
    BusHold(const BusHold&) = delete;
    BusHold& operator=(const BusHold&) = delete;

private:
    friend class TryBusHold;
    /// Holds the bus; the caller has taken the configuration lock.
    static void take(BNO055::Impl& impl) REQUIRES(impl.configMutex);
    /// Ends the hold; the caller then releases the configuration lock.
    static void end(BNO055::Impl& impl) REQUIRES(impl.configMutex);

    BNO055::Impl& impl_;
};

/// The hold when no configuration operation runs on another thread, nothing
/// otherwise (the mode check, which a configuration operation's own Config
/// would mislead). Nests within a hold of the same thread.
class TryBusHold {
public:
    explicit TryBusHold(BNO055::Impl& impl);
    ~TryBusHold();
    TryBusHold(const TryBusHold&) = delete;
    TryBusHold& operator=(const TryBusHold&) = delete;

    bool held() const noexcept { return held_; }

private:
    BNO055::Impl& impl_;
    bool held_;
};

}  // namespace navletlib
