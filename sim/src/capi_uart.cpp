// SPDX-License-Identifier: MIT
// C entry points for the UART responder: a pseudo-terminal answering the
// chip's UART register protocol, for C tests of the serial bus.
#include <chrono>
#include <memory>
#include <new>
#include <utility>

#include "capi_internal.hpp"
#include "navletsim/uart_responder.hpp"

// Holds the responder by value, so deleting the handle also runs the responder's destructor.
struct navletsim_uart {
    navletsim_uart(std::shared_ptr<navletsim::VirtualChip> chip,
                   const navletsim::UartOptions& options)
        : responder(std::move(chip), options) {}
    navletsim::UartResponder responder;
};

namespace {

// Maps the C fields one to one: the timeout is in whole milliseconds, and any non-zero check_line
// counts as true. Values are passed on without range checks.
navletsim::UartOptions toOptions(const navletsim_uart_options& o) {
    navletsim::UartOptions out;
    out.baud = o.baud;
    out.charTimeout = std::chrono::milliseconds(o.char_timeout_ms);
    out.checkLine = o.check_line != 0;
    out.recordBytes = o.record_bytes;
    return out;
}

}  // namespace

extern "C" {

void navletsim_uart_options_init(navletsim_uart_options* options) {
    if (options == nullptr)
        return;
    // The defaults are read from a default-constructed UartOptions, so C callers start from the
    // same values as C++ ones and no second list has to be kept in step.
    const navletsim::UartOptions d;
    *options = navletsim_uart_options{d.baud, static_cast<unsigned>(d.charTimeout.count()),
                                      d.checkLine ? 1 : 0, d.recordBytes};
}

navletsim_uart* navletsim_uart_create_with(navletsim_chip* chip,
                                           const navletsim_uart_options* options) {
    if (chip == nullptr || !chip->chip)
        return nullptr;
    try {
        // The responder is given the shared pointer, not the C handle, so it does not refer to the
        // navletsim_chip struct. Null options mean the C++ defaults, the same values
        // navletsim_uart_options_init fills in.
        return new navletsim_uart(chip->chip,
                                  options ? toOptions(*options) : navletsim::UartOptions{});
    } catch (...) {
        return nullptr;
    }
}

navletsim_uart* navletsim_uart_create(navletsim_chip* chip) {
    return navletsim_uart_create_with(chip, nullptr);
}

long navletsim_uart_unheard_bytes(const navletsim_uart* uart) {
    // The -1 for a null handle keeps it apart from 0, which means that no byte went unheard.
    return uart == nullptr ? -1 : static_cast<long>(uart->responder.unheardBytes());
}

const char* navletsim_uart_slave_path(const navletsim_uart* uart) {
    return uart == nullptr ? nullptr : uart->responder.slavePath().c_str();
}

void navletsim_uart_destroy(navletsim_uart* uart) {
    delete uart;
}

}  // extern "C"
