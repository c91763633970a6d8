// SPDX-License-Identifier: MIT
#include "navletsim/sim_transport.hpp"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace navletsim {

// Connects a host driver to a virtual chip as if over a bus, with a shared probe that counts calls
// and injects failures. Reads and writes first pass usable(), then go to the chip, and finish()
// turns the reply into a result. Interrupt waits poll the chip's pin and share the armed and
// cancelled flags with other threads under pinM_.
SimTransport::SimTransport(std::shared_ptr<VirtualChip> chip, std::string name)
    : chip_(std::move(chip)), probe_(std::make_shared<TransportProbe>()), name_(std::move(name)) {}

SimTransport::~SimTransport() {
    probe_->destroyed = true;
}

bool SimTransport::open() {
    ++probe_->opens;
    if (!probe_->present)
        return false;
    int pending = probe_->failOpens.load();
    // Takes one planned failure without going below zero; a failed exchange reloads pending and
    // tries again. With failOpens at 2, two opens fail and the third succeeds.
    while (pending > 0 && !probe_->failOpens.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0)
        return false;
    open_ = true;
    return true;
}

void SimTransport::close() {
    ++probe_->closes;
    open_ = false;
}

std::string_view SimTransport::name() const noexcept {
    return name_;
}

bool SimTransport::usable() {
    ++probe_->operations;
    if (!open_) {
        ++probe_->closedOperations;
        return false;
    }
    return probe_->present.load();
}

bool SimTransport::finish(const Reply& reply) {
    // The delay is served on the calling thread, and the reply itself still decides success.
    if (reply.fault && reply.fault->kind == FaultKind::Late)
        std::this_thread::sleep_for(reply.fault->delay);
    return reply.ok();
}

bool SimTransport::write8(std::uint8_t reg, std::uint8_t value) {
    return writeLen(reg, &value, 1);
}

bool SimTransport::writeLen(std::uint8_t reg, const std::uint8_t* data, std::uint8_t len) {
    if (!usable())
        return false;
    const Reply reply = chip_->write(Bus::Transport, reg, data, len);
    seePin(chip_->intPin());  // a clear re-arms the next edge
    return finish(reply);
}

bool SimTransport::read8(std::uint8_t reg, std::uint8_t& value) {
    return readLen(reg, &value, 1);
}

bool SimTransport::readLen(std::uint8_t reg, std::uint8_t* data, std::uint8_t len) {
    if (!usable())
        return false;
    // Fill the caller's buffer only on success, as a real bus would leave it.
    std::vector<std::uint8_t> buf(len);
    const Reply reply = chip_->read(Bus::Transport, reg, buf.data(), len);
    if (!finish(reply))
        return false;
    std::copy(buf.begin(), buf.end(), data);
    return true;
}

// Only a low pin matters here: it arms the next edge. A high pin is left for waitForInterrupt to
// report.
void SimTransport::seePin(bool high) {
    std::lock_guard lock(pinM_);
    if (!high)
        armed_ = true;
}

navletlib::Transport::InterruptWait SimTransport::waitForInterrupt(
    std::chrono::milliseconds timeout) {
    using Result = InterruptWait::Result;
    if (!probe_->interrupts)
        return {Result::Unsupported, 0};
    if (probe_->interruptLost)
        return {Result::Failed, 0};
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(pinM_);
    for (;;) {
        if (cancelled_) {
            // Consumed here, so one cancel ends one wait, even if it came before the wait began.
            cancelled_ = false;
            return {Result::TimedOut, 0};
        }
        // Released while the chip is called, so seePin and cancelInterruptWait need not wait for
        // it.
        lock.unlock();
        const auto nextSample = chip_->tick();
        const bool high = chip_->intPin();
        lock.lock();
        if (!high) {
            armed_ = true;
        } else if (armed_) {
            // A pin that stays high is reported once; it must be seen low before another edge
            // counts.
            armed_ = false;
            return {Result::Edge, 0};
        }
        const auto now = Clock::now();
        // Checked after the pin, so even a zero timeout samples it once.
        if (now >= deadline)
            return {Result::TimedOut, 0};
        // Sleeps until the chip's next sample or the deadline, whichever is sooner; the loop
        // checks everything again after any wake-up.
        pinCv_.wait_until(lock, std::min(nextSample, deadline));
    }
}

void SimTransport::cancelInterruptWait() noexcept {
    {
        std::lock_guard lock(pinM_);
        cancelled_ = true;
    }
    pinCv_.notify_all();
}

}  // namespace navletsim
