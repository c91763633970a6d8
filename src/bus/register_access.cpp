// SPDX-License-Identifier: MIT
// The register primitives: single attempts over the open bus, and the
// retrying operations with their counters, messages, pauses and escalation.
//
// Lock discipline: busMutex is held for exactly one attempt (including an
// on-demand open), or for a reconnection together with the attempt that
// follows it; it is released before every message and pause. Every attempt
// first waits while another thread holds the bus (page 1, a detour).
#include "core/impl.hpp"

#include <mutex>

#include "bus/i2c.hpp"
#include "bus/internals.hpp"
#include "bus/pause.hpp"
#include "bus/uart_protocol.hpp"

namespace navletlib {

int BNO055::Impl::uartTimeoutMs() const noexcept {
    return uart::timeoutMillis(uartTimeoutSec);
}

bool BNO055::Impl::attempt(std::uint8_t r, std::uint8_t* readInto, const std::uint8_t* writeFrom,
                           std::uint8_t n, bool single) {
    ++link.transactions;
    if (!busOpen()) {
        return false;
    }
    const bool read = readInto != nullptr;
    if (transport) {
        if (read) {
            return single ? transport->read8(r, *readInto) : transport->readLen(r, readInto, n);
        }
        return single ? transport->write8(r, *writeFrom) : transport->writeLen(r, writeFrom, n);
    }
    if (useUart) {
        return read ? uart::readExchange(fd, uartTimeoutMs(), r, readInto, n)
                    : uart::writeExchange(fd, uartTimeoutMs(), r, writeFrom, n);
    }
    return read ? i2c::read(fd, i2cAddress, r, readInto, n) : i2c::write(fd, r, writeFrom, n);
}

bool BNO055::Impl::write8_raw(std::uint8_t r, std::uint8_t v) {
    return attemptWrite(r, &v, 1, true);
}

bool BNO055::Impl::writeLen_raw(std::uint8_t r, const std::uint8_t* data, std::uint8_t n) {
    // A descriptor bus takes at most 31 bytes in one write; a Transport
    // decides for itself.
    if (!transport && n > reg::MAX_RAW_BLOCK_WRITE) {
        return false;
    }
    return attemptWrite(r, data, n, false);
}

bool BNO055::Impl::read8_raw(std::uint8_t r, std::uint8_t& out) {
    return attemptRead(r, &out, 1, true);
}

bool BNO055::Impl::probe8(std::uint8_t r, std::uint8_t& out) {
    MutexLock lock(busMutex);
    awaitBusTurn();
    if ((busOpen() || open_i2c()) && page0Selected() && attemptRead(r, &out, 1, true)) {
        return true;
    }
    ++readFailures;
    return false;
}

BNO055::Impl::Probe BNO055::Impl::probeOpen(std::uint8_t r, std::uint8_t* buf, std::uint8_t n) {
    MutexLock lock(busMutex);
    awaitBusTurn();
    if (!busOpen()) {
        return Probe::Closed;
    }
    if (page0Selected() && attemptRead(r, buf, n, false)) {
        return Probe::Read;
    }
    ++readFailures;
    return Probe::Failed;
}

namespace {

/// One register transaction of the retrying primitives: a read into
/// `readInto` when it is set, otherwise a write from `writeFrom`.
struct Transaction {
    std::uint8_t r;
    std::uint8_t* readInto;
    const std::uint8_t* writeFrom;
    std::uint8_t n;
    bool single;  // a one-register operation of a Transport
    std::string_view retrying;
    std::string_view permanent;
};

bool attempt(BNO055::Impl& impl, const Transaction& t) REQUIRES(impl.busMutex) {
    return bus::Internals::attempt(impl, t.r, t.readInto, t.writeFrom, t.n, t.single);
}

void countFailure(BNO055::Impl& impl, const Transaction& t) REQUIRES(impl.busMutex) {
    ++(t.readInto != nullptr ? impl.readFailures : impl.writeFailures);
}

/// The shared shape of read8, write8 and writeLen: `retries` attempts with a
/// warning and a 5 ms pause after each failure, then a reconnection and one
/// final attempt, then the permanent-failure error.
bool retryWithReconnect(BNO055::Impl& impl, int retries, const Transaction& t)
    EXCLUDES(impl.busMutex) {
    for (int i = 0; i < retries; ++i) {
        {
            MutexLock lock(impl.busMutex);
            bus::Internals::awaitBusTurn(impl);
            if ((impl.busOpen() || impl.open_i2c()) && bus::Internals::page0Selected(impl) &&
                attempt(impl, t)) {
                return true;
            }
            countFailure(impl, t);
        }
        impl.log(LogLevel::Warning, t.retrying);
        pause(reg::WAIT_RETRY);
    }
    {
        MutexLock lock(impl.busMutex);
        bus::Internals::awaitBusTurn(impl);
        if (bus::Internals::reconnect(impl) && attempt(impl, t)) {
            return true;
        }
        countFailure(impl, t);
    }
    impl.log(LogLevel::Error, t.permanent);
    return false;
}

}  // namespace

bool BNO055::Impl::read8(std::uint8_t r, std::uint8_t& out, int retries) {
    return retryWithReconnect(*this, retries,
                              {r, &out, nullptr, 1, true, "I2C/UART read failed, retrying...",
                               "I2C/UART read failed permanently"});
}

bool BNO055::Impl::write8(std::uint8_t r, std::uint8_t v, int retries) {
    return retryWithReconnect(*this, retries,
                              {r, nullptr, &v, 1, true, "I2C/UART write failed, retrying...",
                               "I2C/UART write failed permanently"});
}

bool BNO055::Impl::writeLen(std::uint8_t r, const std::uint8_t* data, std::uint8_t n, int retries) {
    return retryWithReconnect(*this, retries,
                              {r, nullptr, data, n, false, "I2C/UART writeLen failed, retrying...",
                               "I2C/UART writeLen failed permanently"});
}

bool BNO055::Impl::readLen(std::uint8_t r, std::uint8_t* buf, std::uint8_t n, int retries) {
    for (int k = 1; k <= retries; ++k) {
        {
            MutexLock lock(busMutex);
            awaitBusTurn();
            if ((busOpen() || open_i2c()) && page0Selected() && attemptRead(r, buf, n, false)) {
                return true;
            }
            ++readFailures;
        }
        pause(k * reg::WAIT_READLEN_STEP);
    }
    {
        // Back off no further: reopen the bus once and try a last time,
        // without resetting the chip.
        MutexLock lock(busMutex);
        awaitBusTurn();
        closeBus();
        if (open_i2c() && page0Selected() && attemptRead(r, buf, n, false)) {
            return true;
        }
        ++readFailures;
    }
    log(LogLevel::Warning, "I2C/UART readLen drop (frame skipped)");
    return false;
}

}  // namespace navletlib
