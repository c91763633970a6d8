// SPDX-License-Identifier: MIT
// The C interface's interrupt-driven reader on a sysfs GPIO line, a line of
// a GPIO character device or a named line, plain and timed; the data-ready
// interrupts it waits for; and why an INT line could not be had.
#include <string>

#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::DeliverReading;
using navletcapi::onDevice;
using navletcapi::ReportsNothing;
using navletcapi::ReportsSuccess;
using navletcapi::textToC;
using navletlib::BNO055;

namespace {

using Deliver = DeliverReading<bno055_interrupt_callback>;
using DeliverTimed = DeliverReading<bno055_timed_interrupt_callback>;

}  // namespace

extern "C" {

// Deliver holds copies of the two pointers, so it does not depend on this call's arguments, but
// what user_data points to must stay valid while readings can arrive. Each reading reaches the
// callback as a C record local to that delivery, so its address must not be kept.
bool bno055_start_interrupt_driven_reading(bno055_handle handle, int gpio_pin,
                                           bno055_interrupt_callback callback, void* user_data) {
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            return d.startInterruptDrivenReading(gpio_pin, Deliver{callback, user_data});
        },
        callback);
}

// Same path as the plain form, but DeliverTimed is called with the reading and a time stamp in
// nanoseconds, and places the stamp between the record and the user data.
bool bno055_start_interrupt_driven_reading_timed(bno055_handle handle, int gpio_pin,
                                                 bno055_timed_interrupt_callback callback,
                                                 void* user_data) {
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            return d.startInterruptDrivenReadingTimed(gpio_pin, DeliverTimed{callback, user_data});
        },
        callback);
}

bool bno055_start_interrupt_driven_reading_line(bno055_handle handle, const char* chip,
                                                unsigned line_offset,
                                                bno055_interrupt_callback callback,
                                                void* user_data) {
    // Both callback and chip go to onDevice after the lambda because the code inside tests
    // neither: the adapter calls callback directly, and a std::string must not be built from null.
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            // The argument types choose the overload: a string with an offset means a line of a
            // chip, where the int above means a GPIO pin. The string is a copy of the caller's
            // text.
            return d.startInterruptDrivenReading(std::string(chip), line_offset,
                                                 Deliver{callback, user_data});
        },
        callback, chip);
}

bool bno055_start_interrupt_driven_reading_line_timed(bno055_handle handle, const char* chip,
                                                      unsigned line_offset,
                                                      bno055_timed_interrupt_callback callback,
                                                      void* user_data) {
    // Needs a non-null callback and chip, just like the plain line form; only the adapter and the
    // timed library call differ.
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            return d.startInterruptDrivenReadingTimed(std::string(chip), line_offset,
                                                      DeliverTimed{callback, user_data});
        },
        callback, chip);
}

bool bno055_start_interrupt_driven_reading_named(bno055_handle handle, const char* line_name,
                                                 bno055_interrupt_callback callback,
                                                 void* user_data) {
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            // A string without an offset selects the overload that takes a line by name. Writing
            // std::string out keeps that choice explicit.
            return d.startInterruptDrivenReading(std::string(line_name),
                                                 Deliver{callback, user_data});
        },
        callback, line_name);
}

bool bno055_start_interrupt_driven_reading_named_timed(bno055_handle handle, const char* line_name,
                                                       bno055_timed_interrupt_callback callback,
                                                       void* user_data) {
    // The name stands beside the callback in the trailing arguments, as it too is used in the
    // lambda without a null test.
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            return d.startInterruptDrivenReadingTimed(std::string(line_name),
                                                      DeliverTimed{callback, user_data});
        },
        callback, line_name);
}

// Serves all six start functions above, plain and timed, since the library call takes nothing that
// tells them apart.
void bno055_stop_interrupt_driven_reading(bno055_handle handle) {
    onDevice<ReportsNothing>(handle, [](BNO055& d) { d.stopInterruptDrivenReading(); });
}

void bno055_set_data_ready_interrupts(bno055_handle handle, uint8_t sources) {
    // The sources byte is handed on as it is, and the void return gives the caller no word of a
    // refusal.
    onDevice<ReportsNothing>(handle, [sources](BNO055& d) { d.setDataReadyInterrupts(sources); });
}

size_t bno055_interrupt_line_error(bno055_handle handle, char* buffer, size_t size) {
    // Declared outside the lambda so that it outlives the device call. If the lambda does not
    // assign it, it stays empty: the buffer receives an empty string and the result is 0.
    std::string why;
    onDevice<ReportsNothing>(handle, [&why](BNO055& d) { why = d.interruptLineError(); });
    // Returns the full length even when the text is cut. With 40 characters and a size of 16, 15
    // characters and a zero are written and 40 is returned, so a result of size or more means
    // truncation. A null buffer with size 0 asks for the length alone; the buffer then needs one
    // byte more.
    return textToC(why, buffer, size);
}

}  // extern "C"
