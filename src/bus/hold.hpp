// Holding the other threads off the bus while one thread has the chip on
// register page 1 or in a configuration detour through Config.
#pragma once

#include "core/impl.hpp"

namespace navletlib {

/// For the rest of a block: the configuration lock taken, and every other
/// thread's register transactions waiting (readers wait, they do not drop
/// or deliver). Nests on one thread.
class SCOPED_CAPABILITY BusHold {
public:
    explicit BusHold(BNO055::Impl& impl) ACQUIRE(impl.configMutex);
    ~BusHold() RELEASE();
    BusHold(const BusHold&) = delete;
    BusHold& operator=(const BusHold&) = delete;

private:
    BNO055::Impl& impl_;
};

}  // namespace navletlib
