// SPDX-License-Identifier: MIT
// Construction, destruction, moving and diagnostics of the device handle.
#include "core/impl.hpp"

#include <utility>

namespace navletlib {

BNO055::BNO055(std::uint8_t address, std::string_view device) : impl_(std::make_unique<Impl>()) {
    impl_->i2cAddress = address;
    impl_->i2cDevice.assign(device);
}

BNO055::BNO055(const UARTConfig& config) : impl_(std::make_unique<Impl>()) {
    impl_->useUart = true;
    impl_->uartDevice = config.device;
    impl_->baudRate = config.baud_rate;
    impl_->uartTimeoutSec = config.timeout_sec;
    impl_->lowLatency = config.low_latency;
}

BNO055::BNO055(std::unique_ptr<Transport> transport) : impl_(std::make_unique<Impl>()) {
    impl_->transport = std::move(transport);
}

BNO055::~BNO055() {
    // The readers work on the record, not on this handle: the release stops
    // them, closes the bus and frees the record (or leaves it to the worker
    // this runs on, see Impl::release).
    Impl::release(std::move(impl_));
}

BNO055::BNO055(BNO055&& other) noexcept = default;

BNO055& BNO055::operator=(BNO055&& other) noexcept {
    if (this != &other) {
        // Take the source's record (its readers go on with it), then release
        // the previous one: its readers joined, its bus closed.
        std::unique_ptr<Impl> previous = std::move(impl_);
        impl_ = std::move(other.impl_);
        Impl::release(std::move(previous));
    }
    return *this;
}

Diagnostics BNO055::getDiagnostics() const {
    MutexLock lock(impl_->busMutex);
    return Diagnostics{impl_->writeFailures, impl_->readFailures, impl_->reconnectAttempts,
                       impl_->unexpectedResets};
}

LinkHealth BNO055::getLinkHealth() const {
    LinkHealth h;
    {
        MutexLock lock(impl_->busMutex);
        h.transactions = impl_->link.transactions;
        h.refused = impl_->link.refusedReadings();
        h.retries = impl_->readFailures + impl_->writeFailures;
        h.freezes = impl_->link.freezes;
        h.reconnections = impl_->reconnectAttempts;
    }
    MutexLock lock(impl_->paceMutex);
    h.all_data_reader = impl_->allDataPace.snapshot(impl_->asyncRunning.load());
    h.raw_reader = impl_->rawPace.snapshot(impl_->rawAsyncRunning.load());
    return h;
}

void BNO055::setReadTwice(bool on) noexcept {
    impl_->readTwice.store(on);
}

bool BNO055::readTwice() const noexcept {
    return impl_->readTwice.load();
}

void BNO055::setLogger(Logger logger) {
    impl_->logger = std::move(logger);
}

void BNO055::Impl::stopReaders() noexcept {
    // A fixed order: all-data, raw, interrupt-driven, events. The join happens
    // whether or not the flag was set, so a worker that ended by itself is
    // joined too.
    stopReader(asyncRunning, asyncThread);
    stopReader(rawAsyncRunning, rawAsyncThread);
    stopReader(irqRunning, irqThread);
    stopReader(eventRunning, eventThread);
}

BNO055::Impl::~Impl() {
    stopReaders();  // already done by a release; kept so a record never outlives a worker
    closeBus();
    // The members (callbacks, transport, logger) are destroyed after this body.
}

}  // namespace navletlib
