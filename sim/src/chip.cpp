// SPDX-License-Identifier: MIT
// VirtualChip: the chip as a bus sees it, one transaction at a time.
#include "navletsim/chip.hpp"

#include "chip_state.hpp"

namespace navletsim {

// State catches up with the clock when this is called, not in the background. The mode is settled
// first because whether the sensors are sampling depends on a boot or mode switch being over.
void VirtualChip::State::settle(Clock::time_point now) {
    settleMode(now);
    settleSelfTest(now);
    dataReady(now);
    motionEvents(now);
    selfCalibrate(now);
}

Refusal VirtualChip::State::refusalOf(Clock::time_point now, std::uint8_t reg, std::size_t len) {
    Refusal why = Refusal::None;
    // Looks on past a read-only register, since an address outside the map takes precedence. A
    // write that meets a read-only register and then an invalid one is refused as InvalidAddress;
    // the loop stops there, so a later register cannot change the reason.
    for (std::size_t i = 0; i < len && why != Refusal::InvalidAddress; ++i) {
        const auto access = regmap::accessOf(page, reg + i);
        if (access == regmap::Access::Invalid)
            why = Refusal::InvalidAddress;
        if (access == regmap::Access::ReadOnly)
            why = Refusal::ReadOnly;
    }
    if (why != Refusal::None) {
        violation(now, reg, Direction::Write,
                  std::string(why == Refusal::ReadOnly ? "write to read-only page "
                                                       : "write beyond the map of page ") +
                      std::to_string(page) + " at register " + hex(reg));
    }
    return why;
}

bool VirtualChip::State::begin(Clock::time_point now, LogEntry& e, Reply& reply) {
    // Time is settled before anything is judged, so a boot or switch that has ended by `now` no
    // longer counts against this transaction.
    settle(now);
    e.page = page;
    // Returns before faults.take, so a transaction the chip does not answer uses up no injected
    // fault.
    if (!answering()) {
        e.outcome = Outcome::NotAnswering;
        reply.status = Reply::Status::NotAnswering;
        return false;
    }
    // Access during a switch is recorded as a violation but still goes ahead.
    if (switching) {
        e.inModeSwitch = true;
        violation(now, e.reg, e.dir,
                  std::string(e.dir == Direction::Read ? "read of " : "write to ") + hex(e.reg) +
                      " during a mode switch");
    }
    reply.fault = faults.take(now, e.bus, e.dir, e.reg);
    if (reply.fault) {
        e.fault = reply.fault->kind;
        // Frozen before the registers are read, so the read that triggers the freeze already
        // belongs to it.
        if (reply.fault->kind == FaultKind::Freeze)
            freezeOutputs(now);
        if (reply.fault->changesOutcome()) {
            e.outcome = Outcome::Fault;
            reply.status = Reply::Status::Fault;
        }
        // Separate from the outcome test above: a fault may report failure and still let the
        // transaction reach the registers.
        if (!reply.fault->applies())
            return false;
    }
    return true;
}

VirtualChip::VirtualChip(ChipTiming timing, MotionParams motion) : s_(std::make_unique<State>()) {
    // One instant serves as both the start of the motion and the power-on. Timing and motion are
    // stored first, so powerOn runs on a configured state.
    const auto now = Clock::now();
    s_->timing = timing;
    s_->motion = motion;
    s_->motionEpoch = now;
    s_->powerOn(now);
}

// Defined here because unique_ptr needs the complete State type to delete it.
VirtualChip::~VirtualChip() = default;

Reply VirtualChip::read(Bus bus, std::uint8_t reg, std::uint8_t* out, std::size_t len) {
    std::unique_lock lock(m_);
    const auto now = Clock::now();
    // The page is a placeholder; begin fills it in once time has settled.
    LogEntry e{now, bus, 0, reg, Direction::Read, {}, len, Outcome::Ok, std::nullopt, false};
    Reply reply;
    if (s_->begin(now, e, reply)) {
        s_->readRegs(now, reg, out, len);
        // Corruption is of what the bus delivers; the model keeps its values.
        if (reply.fault && reply.fault->corrupts())
            s_->faults.corrupt(*reply.fault, out, len);
        // Marks later reads of frozen outputs in the log, where no fault was taken for this
        // transaction; reply.fault stays empty.
        if (!e.fault && s_->frozenOutputs && State::readsOutputs(e.page, reg, len))
            e.fault = FaultKind::Freeze;
        // Copied after any corruption, so the log shows the bytes the caller received.
        e.bytes.assign(out, out + len);
    }
    s_->log.push(std::move(e));
    // The mutex is released before the listener hears of a pin change, so this call does not hold
    // it during the callback.
    lock.unlock();
    notifyPin();
    return reply;
}

Reply VirtualChip::write(Bus bus, std::uint8_t reg, const std::uint8_t* data, std::size_t len) {
    std::unique_lock lock(m_);
    const auto now = Clock::now();
    LogEntry e{now,         bus,          0,    reg, Direction::Write, {data, data + len}, len,
               Outcome::Ok, std::nullopt, false};
    Reply reply;
    if (s_->begin(now, e, reply)) {
        reply.refused = s_->refusalOf(now, reg, len);
        bool dropped = reply.refused != Refusal::None;
        // A byte the chip drops does not stop the ones after it, but one dropped byte is enough to
        // mark the write Ignored. The loop ends early if a byte, such as one that starts a reset,
        // leaves the chip not answering.
        for (std::size_t i = 0; reply.refused == Refusal::None && i < len && s_->answering(); ++i)
            dropped |= !s_->writeReg(now, static_cast<std::uint8_t>(reg + i), data[i]);
        // An outcome already set by a fault is kept.
        if (dropped && e.outcome == Outcome::Ok)
            e.outcome = Outcome::Ignored;
    }
    s_->log.push(std::move(e));
    lock.unlock();
    notifyPin();
    return reply;
}

}  // namespace navletsim
