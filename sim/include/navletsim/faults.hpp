// SPDX-License-Identifier: MIT
// Fault descriptions shared by the chip model and its three ways in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace navletsim {

/// The way a transaction reaches the chip.
enum class Bus : std::uint8_t { Transport, I2C, UART };

/// Direction of a transaction, seen from the host.
enum class Direction : std::uint8_t { Read, Write };

/// What goes wrong with a transaction. Each bus shows a kind in its own way;
/// kinds that make no sense on a bus fall back to `Fail` or to no effect, as
/// noted.
enum class FaultKind : std::uint8_t {
    /// The chip refuses the transaction and applies nothing.
    /// I2C: -1 with `errnoValue`. UART: EE `status` (07 for reads, 03 for
    /// writes unless set). Transport: false.
    Fail,
    /// I2C write() reports fewer bytes than asked and nothing is applied.
    /// UART and Transport: as Fail.
    ShortWrite,
    /// No answer at all, nothing applied. UART: nothing is sent back.
    /// I2C: not acknowledged (EREMOTEIO). Transport: false.
    Silence,
    /// UART read: the header is right but only part of the data follows.
    /// I2C read: fewer bytes than asked. Transport: false.
    Truncated,
    /// UART read: the header announces one byte less than asked, followed by
    /// that many bytes. I2C and Transport: as Fail.
    WrongLength,
    /// UART: junk bytes come before a good answer. Elsewhere no effect.
    Garbage,
    /// UART: the answer comes one byte at a time, `delay` apart. Elsewhere no
    /// effect.
    Trickle,
    /// The answer comes only after `delay` (UART: the bytes are held back;
    /// I2C and Transport: the call blocks, then succeeds).
    Late,
    // Corruption of the bytes a read returns, as a bus whose clock is
    // stretched delivers them. The read succeeds on every bus and the
    // register model is untouched; writes are never hit. The byte a kind
    // hits is `Fault::byte`, or one drawn from the seeded sequence.
    /// Bit 7 of one byte flipped.
    BitSeven,
    /// The first byte of the read replaced by another value (drawn).
    FirstByte,
    /// One byte read as 0xFF.
    AllOnes,
    /// From one byte on, the rest of the read arrives one bit late: shifted
    /// right by one bit across the remaining bytes (a 1 enters at the top,
    /// the bus's idle level).
    SlipRight,
    /// From one byte on, the rest of the read arrives one bit early: shifted
    /// left by one bit across the remaining bytes (a 1 enters at the bottom).
    SlipLeft,
    /// One drawn bit of one byte flipped.
    RandomBit,
    /// The output registers (ACC_DATA to TEMP) keep the values they show
    /// now until the chip is reset (SYS_TRIGGER RST_SYS, a brown-out or a
    /// power cycle); everything else answers as before. The transaction that
    /// takes it is carried out unchanged; reads of the outputs while frozen
    /// are logged with this kind.
    Freeze,
};

/// Which transactions a fault applies to.
enum class Match : std::uint8_t { Any, Reads, Writes };

/// One injected fault. Queued faults hit the next `count` transactions that
/// match; window faults (VirtualChip::failFor) hit every matching
/// transaction until the window closes. Either lets the first `skip` matching
/// transactions through (the Nth read: skip N - 1) and, with a `rate` below
/// 1, hits a matching transaction only with that probability, drawn from the
/// chip's seeded sequence (VirtualChip::setFaultSeed), so that a run repeats.
struct Fault {
    FaultKind kind = FaultKind::Fail;
    int count = 1;
    Match match = Match::Any;
    std::optional<std::uint8_t> reg;     ///< only transactions starting at this register
    std::optional<Bus> bus;              ///< only transactions on this bus
    int errnoValue = 5;                  ///< I2C errno for Fail (5 = EIO)
    std::uint8_t status = 0;             ///< UART status for Fail; 0 = 07 on reads, 03 on writes
    std::chrono::milliseconds delay{0};  ///< Late: hold-back; Trickle: gap between bytes
    std::vector<std::uint8_t> garbage;   ///< Garbage: bytes sent first (empty: 55 00 FF)
    double rate = 1.0;                ///< probability that a matching transaction is hit (0 to 1)
    int skip = 0;                     ///< matching transactions let through before the first hit
    std::optional<std::size_t> byte;  ///< corruption: the byte of the read hit (past the end: the
                                      ///< last); empty: drawn

    /// True for the kinds that corrupt the bytes of a read.
    bool corrupts() const noexcept {
        return kind >= FaultKind::BitSeven && kind <= FaultKind::RandomBit;
    }
    bool changesOutcome() const noexcept {
        return kind == FaultKind::Fail || kind == FaultKind::ShortWrite ||
               kind == FaultKind::Silence || kind == FaultKind::Truncated ||
               kind == FaultKind::WrongLength;
    }
    /// True when the register operation is still carried out.
    bool applies() const noexcept {
        return kind != FaultKind::Fail && kind != FaultKind::ShortWrite &&
               kind != FaultKind::Silence && kind != FaultKind::WrongLength;
    }
};

}  // namespace navletsim
