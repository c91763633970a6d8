// C entry points for the UART responder: a pseudo-terminal answering the
// chip's UART register protocol, for C tests of the serial bus.
#include <memory>
#include <new>
#include <utility>

#include "capi_internal.hpp"
#include "navletsim/uart_responder.hpp"

struct navletsim_uart {
    explicit navletsim_uart(std::shared_ptr<navletsim::VirtualChip> chip) : responder(std::move(chip)) {}
    navletsim::UartResponder responder;
};

extern "C" {

navletsim_uart* navletsim_uart_create(navletsim_chip* chip) {
    if (chip == nullptr || !chip->chip) return nullptr;
    try {
        return new navletsim_uart(chip->chip);
    } catch (...) {
        return nullptr;
    }
}

const char* navletsim_uart_slave_path(const navletsim_uart* uart) {
    return uart == nullptr ? nullptr : uart->responder.slavePath().c_str();
}

void navletsim_uart_destroy(navletsim_uart* uart) { delete uart; }

} // extern "C"
