// SPDX-License-Identifier: MIT
// The store bounds and line options of the virtual chip through its C interface.
#include <gtest/gtest.h>

#include "navletsim/navletsim.h"
#include "sim_helpers.hpp"
#include "uart_client.hpp"

using namespace simtest;
using navletsim::Clock;

// One chip serves two clients in turn: the first at the wrong line speed, the second answered. The
// small log capacity set at the start is checked at the end.
TEST(CApiOptions, StoreBoundsAndTheLineCheck) {
    navletsim_chip* chip = navletsim_chip_create();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(navletsim_chip_set_log_capacity(chip, 2), 0);
    EXPECT_EQ(navletsim_chip_set_produced_capacity(chip, 1), 0);
    EXPECT_EQ(navletsim_chip_set_log_capacity(nullptr, 2), -1);

    navletsim_uart_options o;
    navletsim_uart_options_init(&o);
    EXPECT_EQ(o.baud, 0u);
    EXPECT_EQ(o.char_timeout_ms, 30u);  // the chip gives up on a request after about 30 ms
    EXPECT_EQ(o.check_line, 1);
    EXPECT_EQ(o.record_bytes, std::size_t{1} << 20);
    o.baud = 115200;
    navletsim_uart* uart = navletsim_uart_create_with(chip, &o);
    ASSERT_NE(uart, nullptr);
    const Bytes readId{0xAA, 0x01, 0x00, 0x01};
    {
        // The line is set to 115200 and this client opens it at 9600, so the four bytes of its
        // request count as unheard.
        Client slow(navletsim_uart_slave_path(uart), B9600);
        slow.send(readId);
        const auto end = Clock::now() + 5s;
        // The count can lag behind the send, so it is polled, for five seconds at most.
        while (navletsim_uart_unheard_bytes(uart) < 4 && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(navletsim_uart_unheard_bytes(uart), 4);
    }
    Client client(navletsim_uart_slave_path(uart));
    for (int i = 0; i < 3; ++i) {
        client.send(readId);
        EXPECT_EQ(client.receive(3, 2000ms), (Bytes{0xBB, 0x01, 0xA0}));
    }
    // Three answered reads, but a capacity of 2 keeps two.
    EXPECT_EQ(navletsim_chip_log_size(chip), 2);
    EXPECT_EQ(navletsim_uart_unheard_bytes(nullptr), -1);
    // The line was created on the chip, so it goes first.
    navletsim_uart_destroy(uart);
    navletsim_chip_destroy(chip);
}
