// Transport: a bus the application brings itself.
#pragma once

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
/// the same time. Implementations need no locking for the library's sake.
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
};

}  // namespace navletlib
