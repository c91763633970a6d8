// SPDX-License-Identifier: MIT
// Transport: a bus the application brings itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "navletlib/export.hpp"

namespace navletlib {

/// Abstract register bus. A device constructed with a Transport owns it and
/// uses it as its only bus: the library hands over register numbers and data,
/// never framed bytes; addressing, framing and link-level retries are the
/// implementation's business. A false result counts as one failed attempt,
/// which the device counts, logs and retries.
///
/// Threading: the device calls the operations with its bus mutex held (except
/// the open at the start of begin() and the close during destruction), so as
/// long as the application neither destroys nor initialises a device while
/// another of its threads uses it, no two operations of one Transport run at
/// the same time. Implementations need no locking for the library's sake,
/// except around the optional interrupt source below.
///
/// Interrupt source (optional). A link that also carries the chip's INT pin
/// (a USB-to-I2C bridge with a GPIO input wired to INT, for example) can
/// hand its rising edges to the interrupt-driven reader and the motion event
/// reader by overriding waitForInterrupt (and, to let a stop end a wait at
/// once, cancelInterruptWait). On a device whose Transport is open those
/// readers then wait for the link's edges instead of reading every 10 ms,
/// and the GPIO line given to their start is not used. A Transport that
/// keeps the defaults answers InterruptWait::Result::Unsupported and the
/// readers keep their 10 ms timed mode.
///
/// waitForInterrupt runs on the reader's thread WITHOUT the bus mutex, so
/// it may overlap the register operations that other threads make (and
/// the reader's own, which follow each edge): guard what the two share.
/// At most one wait runs at a time per device.
///
/// \code
/// // A bridge whose library reads registers and reports GPIO edges.
/// class BridgeTransport final : public navletlib::Transport {
/// public:
///     bool open() override { return bridge_.connect(); }
///     void close() override { bridge_.disconnect(); }
///     bool write8(std::uint8_t reg, std::uint8_t v) override { return writeLen(reg, &v, 1); }
///     bool writeLen(std::uint8_t reg, const std::uint8_t* d, std::uint8_t n) override {
///         return bridge_.i2cWrite(0x28, reg, d, n);
///     }
///     bool read8(std::uint8_t reg, std::uint8_t& v) override { return readLen(reg, &v, 1); }
///     bool readLen(std::uint8_t reg, std::uint8_t* d, std::uint8_t n) override {
///         return bridge_.i2cRead(0x28, reg, d, n);
///     }
///     InterruptWait waitForInterrupt(std::chrono::milliseconds timeout) override {
///         const auto edge = bridge_.waitRisingEdge(kIntPin, timeout);  // thread-safe
///         if (!edge.ok) return {InterruptWait::Result::Failed, 0};
///         if (!edge.seen) return {InterruptWait::Result::TimedOut, 0};
///         return {InterruptWait::Result::Edge, edge.monotonicNs};
///     }
///     void cancelInterruptWait() noexcept override { bridge_.wakeWaiters(); }
/// };
/// \endcode
/// examples/cpp/bridge_transport.cpp is a complete program of this shape.
class NAVLET_API Transport {
public:
    virtual ~Transport();

    /// Make the bus usable. Called whenever the device finds its bus closed.
    virtual bool open() = 0;

    /// Release the bus. Called when the device closes its bus.
    virtual void close() = 0;

    /// A short human-readable name of the link. The library never calls it;
    /// it is there for the application's own diagnostics.
    virtual std::string_view name() const noexcept;

    /// Write one register.
    virtual bool write8(std::uint8_t reg, std::uint8_t value) = 0;

    /// Write `len` consecutive registers starting at `reg`; byte i belongs to
    /// register reg + i. Not limited to 31 bytes.
    virtual bool writeLen(std::uint8_t reg, const std::uint8_t* data, std::uint8_t len) = 0;

    /// Read one register.
    virtual bool read8(std::uint8_t reg, std::uint8_t& value) = 0;

    /// Read `len` consecutive registers starting at `reg` into `data`.
    virtual bool readLen(std::uint8_t reg, std::uint8_t* data, std::uint8_t len) = 0;

    /// What one wait for the INT line saw.
    struct InterruptWait {
        enum class Result : std::uint8_t {
            Edge,         ///< a rising edge came (or several since the last wait)
            TimedOut,     ///< none within the time-out, or the wait was cancelled
            Unsupported,  ///< this Transport has no interrupt source (the default)
            Failed,       ///< the line is gone for good: the reader reports it and ends
        };
        Result result = Result::Unsupported;
        /// Edge: when the newest edge came, in nanoseconds of CLOCK_MONOTONIC
        /// (the time stamp its reading or event carries). 0: the library
        /// stamps it with the time the wait returned.
        std::int64_t timestampNs = 0;
    };

    /// Wait up to `timeout` for a rising edge of the chip's INT pin and
    /// consume every edge seen so far. Called by the interrupt-driven and
    /// motion event readers on their own thread, without the bus mutex
    /// (see above), only while the bus is open; time-outs are short (about
    /// 100 ms), so a wait need not be cancellable. An edge that came before
    /// the reader's first wait may be reported or not. The default answers
    /// Unsupported at once: the reader then reads every 10 ms instead.
    virtual InterruptWait waitForInterrupt(std::chrono::milliseconds timeout);

    /// End a waitForInterrupt in progress on another thread at once (it then
    /// answers TimedOut); called by a stop. Must not block. The default does
    /// nothing, and a stop then waits for the wait's time-out.
    virtual void cancelInterruptWait() noexcept;
};

}  // namespace navletlib
