// Construction, destruction, moving and diagnostics of the device handle.
#include "driver/impl.hpp"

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

BNO055::~BNO055() = default;

BNO055::BNO055(BNO055&& other) noexcept = default;

BNO055& BNO055::operator=(BNO055&& other) noexcept {
    if (this != &other) {
        // Take the source's record first; the previous one is released (its
        // readers stopped, its bus closed) when `previous` goes out of scope.
        std::unique_ptr<Impl> previous = std::exchange(impl_, std::move(other.impl_));
    }
    return *this;
}

Diagnostics BNO055::getDiagnostics() const {
    std::lock_guard<std::mutex> lock(impl_->busMutex);
    return Diagnostics{impl_->writeFailures, impl_->readFailures, impl_->reconnectAttempts};
}

void BNO055::setLogger(Logger logger) { impl_->logger = std::move(logger); }

BNO055::Impl::~Impl() {
    // Stop the readers in a fixed order. The join happens whether or not the
    // flag was set, so a worker that ended by itself is joined too.
    stopReader(asyncRunning, asyncThread);
    stopReader(rawAsyncRunning, rawAsyncThread);
    stopReader(irqRunning, irqThread);
    closeBus();
    // The members (callbacks, transport, logger) are destroyed after this body.
}

} // namespace navletlib
