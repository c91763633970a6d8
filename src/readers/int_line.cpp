// SPDX-License-Identifier: MIT
#include "readers/int_line.hpp"

#include <sys/eventfd.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "readers/gpio_chardev.hpp"
#include "readers/gpio_sysfs.hpp"
#include "readers/transport_edges.hpp"

namespace navletlib::readers {

namespace {

using Impl = BNO055::Impl;

void recordFault(Impl& impl, std::string text) {
    const MutexLock lock(impl.intLineFaultMutex);
    impl.intLineFault = std::move(text);
}

/// The wake-up descriptor, made once and emptied of an earlier stop's wake-up.
int wakeDescriptor(Impl& impl) {
    if (!impl.intLineWake.valid()) {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
        impl.intLineWake.reset(fd);
    }
    eventfd_t stale = 0;
    static_cast<void>(::eventfd_read(impl.intLineWake.get(), &stale));
    return impl.intLineWake.get();
}

/// The open Transport's interrupt source; none when it has none. The first
/// wait (no time-out) tells, and drops an edge from before the start.
std::unique_ptr<EdgeSource> transportSource(Transport& transport) {
    Transport::InterruptWait::Result first = Transport::InterruptWait::Result::Failed;
    try {
        first = transport.waitForInterrupt(std::chrono::milliseconds(0)).result;
    } catch (const std::exception&) {
        // the worker's first wait reports it as a lost line
    }
    if (first == Transport::InterruptWait::Result::Unsupported) {
        return nullptr;
    }
    return std::make_unique<TransportEdges>(transport);
}

}  // namespace

IntLine openIntLine(Impl& impl, const Impl::IrqLine& line, std::int32_t pin,
                    std::string_view sysfsMessage) {
    recordFault(impl, {});
    const bool onTransport = impl.transportOpen();
    IntLine opened;
    if (onTransport) {
        opened.source = transportSource(*impl.transport);
    } else if (line.kind == Impl::IrqLine::Kind::Sysfs) {
        auto sysfs = std::make_unique<gpio::SysfsLine>(pin);
        if (sysfs->isOpen()) {
            opened.source = std::move(sysfs);
        } else {
            impl.log(LogLevel::Error, sysfsMessage);
            opened.failure = sysfs->failure();
        }
    } else {
        auto request = std::make_unique<gpio::LineRequest>();
        opened.failure = line.kind == Impl::IrqLine::Kind::Name
                             ? request->requestByName(line.name)
                             : request->request(line.chip, line.offset);
        if (opened.failure.empty()) {
            opened.source = std::move(request);
        }
    }
    if (!opened.failure.empty()) {
        impl.log(LogLevel::Error, opened.failure);
        recordFault(impl, opened.failure);
    } else if (opened.source) {
        opened.source->setWake(wakeDescriptor(impl));
    }
    return opened;
}

void reportLost(Impl& impl, Worker& worker, const EdgeSource& source) {
    worker.endSelf();
    std::string why = source.lostReason();
    recordFault(impl, why);
    try {
        impl.log(LogLevel::Warning, why + "; the reader ends");
    } catch (const std::exception&) {
        // a throwing logger must not end the process from the worker
    }
}

}  // namespace navletlib::readers
