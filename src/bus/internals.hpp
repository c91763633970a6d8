// SPDX-License-Identifier: MIT
// The bus's internals for the bus's own free functions and its tests: the
// single attempts, the bus's turn and reconnection are private members of
// the record, and this is the one way to them besides the bus's owners
// (BusHold, Page1Guard, ConfigWriter). Included only by src/bus and tests/bus.
#pragma once

#include <cstdint>

#include "core/impl.hpp"

namespace navletlib::bus {

class Internals {
public:
    using Impl = BNO055::Impl;

    static void awaitBusTurn(Impl& impl) REQUIRES(impl.busMutex) { impl.awaitBusTurn(); }
    static bool page0Selected(Impl& impl) REQUIRES(impl.busMutex) { return impl.page0Selected(); }
    static bool attempt(Impl& impl, std::uint8_t r, std::uint8_t* readInto,
                        const std::uint8_t* writeFrom, std::uint8_t n, bool single)
        REQUIRES(impl.busMutex) {
        return impl.attempt(r, readInto, writeFrom, n, single);
    }
    static bool read8_raw(Impl& impl, std::uint8_t r, std::uint8_t& out) REQUIRES(impl.busMutex) {
        return impl.read8_raw(r, out);
    }
    static bool write8_raw(Impl& impl, std::uint8_t r, std::uint8_t v) REQUIRES(impl.busMutex) {
        return impl.write8_raw(r, v);
    }
    static bool writeLen_raw(Impl& impl, std::uint8_t r, const std::uint8_t* data, std::uint8_t n)
        REQUIRES(impl.busMutex) {
        return impl.writeLen_raw(r, data, n);
    }
    static bool reconnect(Impl& impl) REQUIRES(impl.busMutex) { return impl.reconnect(); }
};

}  // namespace navletlib::bus
