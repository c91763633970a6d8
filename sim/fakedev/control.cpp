// SPDX-License-Identifier: MIT
// The control interface of the fake device files, in C++ (fakedev.hpp) and
// in C (navletsim.h): registering I2C paths, switching the GPIO tree on,
// injecting edges and failures, and reading the record of what was done.
#include <algorithm>
#include <cstring>

#include "../src/capi_internal.hpp"
#include "fakedev_internal.hpp"

namespace navletsim::fakedev {

using detail::I2cDevice;
using detail::Kind;
using detail::real;
using detail::Registry;
using detail::registry;

// Edits and reads the process-wide registry behind the fake device files, first through C++
// functions and then through C functions wrapped around them. Each C++ function here holds the
// registry mutex for its whole body, and the queries hand back copies, so callers need no lock of
// their own. A replaced or removed I2C device is marked absent and its generation raised before it
// leaves the map, because open descriptors can still share the object. The C functions test their
// pointers, then run the work inside guarded, which turns an exception into -1.
void registerI2c(const std::string& path, std::shared_ptr<VirtualChip> chip, std::uint8_t address) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto dev = std::make_shared<I2cDevice>();
    dev->chip = std::move(chip);
    dev->address = address;
    if (auto it = r.i2c.find(path); it != r.i2c.end()) {
        it->second->present = false;
        ++it->second->generation;
    }
    r.i2c[path] = std::move(dev);
}

void unregisterI2c(const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // The device is marked before it is erased because the map may not hold the last reference to
    // it. An unknown path is ignored.
    if (auto it = r.i2c.find(path); it != r.i2c.end()) {
        it->second->present = false;
        ++it->second->generation;
        r.i2c.erase(it);
    }
}

void setI2cPresent(const std::string& path, bool present) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.i2c.find(path);
    if (it == r.i2c.end())
        return;
    // Only a step from present to absent raises the generation, so switching off twice counts
    // once. Switching back on does not lower it: a device at generation 0 that goes and returns is
    // at 1, and a descriptor that recorded 0 no longer matches.
    if (!present && it->second->present)
        ++it->second->generation;
    it->second->present = present;
}

void setI2cBusClock(const std::string& path, unsigned hz) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    if (auto it = r.i2c.find(path); it != r.i2c.end())
        it->second->busHz = hz;
}

void enableGpio(bool on) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    r.gpio = on;
    // Lines are released while the set still lists their pins, so this loop has to come before the
    // clear. Switching on wipes the same state as switching off, including planned failures and
    // the record.
    for (const int pin : r.exported)
        releaseSysfsLine(r, pin);
    r.exported.clear();
    r.level.clear();
    r.direction.clear();
    r.edge.clear();
    r.wakes.clear();
    r.failSuffixes.clear();
    r.opened.clear();
    r.written.clear();
}

void injectEdge(int pin) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // The helper gets the registry with its mutex already held; true stands for the rising edge
    // and false for the falling one.
    gpioEdge(r, pin, true);
}

void injectFallingEdge(int pin) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    gpioEdge(r, pin, false);
}

void failGpioOpen(const std::string& suffix, int error) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // Entries add up and stay until clearGpioFailures or enableGpio empties the list.
    r.failSuffixes.emplace_back(suffix, error);
}

void vanishGpio(int pin) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // The line is released only if the pin was exported, so a second call for the same pin skips
    // this step.
    if (r.exported.erase(pin) != 0)
        releaseSysfsLine(r, pin);
    r.direction.erase(pin);
    r.edge.erase(pin);
    // Open value files are marked gone rather than closed, because their descriptor numbers still
    // belong to the program using them. Wake counts and levels are left alone.
    for (auto& [fd, f] : r.fds) {
        if (f->kind == Kind::GpioValue && f->pin == pin)
            f->gone = true;
    }
}

void clearGpioFailures() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    r.failSuffixes.clear();
}

bool gpioExported(int pin) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return r.exported.contains(pin);
}

int gpioWakes(int pin) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.wakes.find(pin);
    // Looking up with find avoids adding an entry for a pin that was never woken; such a pin reads
    // as 0.
    return it == r.wakes.end() ? 0 : it->second;
}

std::vector<std::string> gpioOpened() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return r.opened;
}

std::vector<GpioWrite> gpioWrites() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return r.written;
}

void clearGpioRecord() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // Drops just the history. Exported pins, levels and planned failures survive, unlike with
    // enableGpio.
    r.opened.clear();
    r.written.clear();
    r.wakes.clear();
}

int openFakeDescriptors() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return static_cast<int>(r.fds.size());
}

}  // namespace navletsim::fakedev

// --- C control ----------------------------------------------------------------------

using namespace navletsim;

namespace {
// An exception must not cross into C callers, so everything that can throw, such as building a
// std::string from a path, belongs inside the callable. The result is an int, which is why the
// counting functions cast before returning.
template <class F>
int guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

// Cuts text that does not fit and still reports success: "value" into a buffer of 4 gives "val"
// plus the terminator and returns 0. Only a null or zero-sized buffer is an error.
int copyText(const std::string& s, char* out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    const size_t k = std::min(s.size(), size - 1);
    std::memcpy(out, s.data(), k);
    out[k] = '\0';
    return 0;
}
}  // namespace

extern "C" {

int navletsim_i2c_register(const char* path, navletsim_chip* chip, uint8_t address) {
    // The handle can exist without holding a chip, so both levels are tested.
    if (path == nullptr || chip == nullptr || !chip->chip)
        return -1;
    return guarded([&] {
        fakedev::registerI2c(path, chip->chip, address);
        return 0;
    });
}

int navletsim_i2c_unregister(const char* path) {
    if (path == nullptr)
        return -1;
    return guarded([&] {
        fakedev::unregisterI2c(path);
        return 0;
    });
}

int navletsim_i2c_set_present(const char* path, int present) {
    if (path == nullptr)
        return -1;
    return guarded([&] {
        // An unknown path still yields 0, since the C++ function reports nothing back.
        fakedev::setI2cPresent(path, present != 0);
        return 0;
    });
}

int navletsim_i2c_set_bus_clock(const char* path, unsigned hz) {
    if (path == nullptr)
        return -1;
    return guarded([&] {
        fakedev::setI2cBusClock(path, hz);
        return 0;
    });
}

int navletsim_gpio_enable(int on) {
    return guarded([&] {
        fakedev::enableGpio(on != 0);
        return 0;
    });
}

int navletsim_gpio_inject_edge(int pin) {
    return guarded([&] {
        fakedev::injectEdge(pin);
        return 0;
    });
}

int navletsim_gpio_inject_falling_edge(int pin) {
    return guarded([&] {
        fakedev::injectFallingEdge(pin);
        return 0;
    });
}

int navletsim_gpio_fail_open(const char* suffix) {
    if (suffix == nullptr)
        return -1;
    return guarded([&] {
        // No error number is passed, so the default declared for the C++ function applies.
        fakedev::failGpioOpen(suffix);
        return 0;
    });
}

int navletsim_gpio_clear_failures(void) {
    return guarded([] {
        fakedev::clearGpioFailures();
        return 0;
    });
}

int navletsim_gpio_exported(int pin) {
    return guarded([&] { return fakedev::gpioExported(pin) ? 1 : 0; });
}

int navletsim_gpio_wakes(int pin) {
    return guarded([&] { return fakedev::gpioWakes(pin); });
}

long navletsim_gpio_write_count(void) {
    return guarded([] { return static_cast<int>(fakedev::gpioWrites().size()); });
}

int navletsim_gpio_write_at(long i, char* path, size_t pathSize, char* text, size_t textSize) {
    return guarded([&] {
        // Each call copies the whole record, so an index stays meaningful only while nobody clears
        // it between calls. Both buffers are required: a null text buffer gives -1 even though the
        // path has already been filled in.
        const auto all = fakedev::gpioWrites();
        if (i < 0 || static_cast<size_t>(i) >= all.size())
            return -1;
        const auto& w = all[static_cast<size_t>(i)];
        if (copyText(w.path, path, pathSize) != 0)
            return -1;
        return copyText(w.text, text, textSize);
    });
}

long navletsim_gpio_opened_count(void) {
    return guarded([] { return static_cast<int>(fakedev::gpioOpened().size()); });
}

int navletsim_gpio_opened_at(long i, char* path, size_t pathSize) {
    return guarded([&] {
        const auto all = fakedev::gpioOpened();
        if (i < 0 || static_cast<size_t>(i) >= all.size())
            return -1;
        return copyText(all[static_cast<size_t>(i)], path, pathSize);
    });
}

int navletsim_gpio_clear_record(void) {
    return guarded([] {
        fakedev::clearGpioRecord();
        return 0;
    });
}

int navletsim_gpiochip_add(const char* path, const char* label, unsigned lines,
                           const char* name_prefix) {
    if (path == nullptr || label == nullptr || name_prefix == nullptr)
        return -1;
    return guarded([&] {
        fakedev::addGpioChip(path, label, fakedev::numberedLines(name_prefix, lines));
        return 0;
    });
}

int navletsim_gpiochip_remove(const char* path) {
    if (path == nullptr)
        return -1;
    return guarded([&] {
        fakedev::removeGpioChip(path);
        return 0;
    });
}

int navletsim_gpiochip_inject_edge(const char* path, unsigned offset) {
    if (path == nullptr)
        return -1;
    return guarded([&] { return fakedev::injectLineEdge(path, offset, true) ? 0 : -1; });
}

int navletsim_gpiochip_inject_falling_edge(const char* path, unsigned offset) {
    if (path == nullptr)
        return -1;
    return guarded([&] { return fakedev::injectLineEdge(path, offset, false) ? 0 : -1; });
}

int navletsim_gpiochip_line_consumer(const char* path, unsigned offset, char* out, size_t size) {
    if (path == nullptr)
        return -1;
    return guarded([&] {
        // There are three outcomes: 1 with the name copied, 0 with the buffer untouched when the
        // line has no consumer, and -1 for an unusable buffer or an exception.
        const auto consumer = fakedev::lineConsumer(path, offset);
        if (!consumer)
            return 0;
        return copyText(*consumer, out, size) == 0 ? 1 : -1;
    });
}

int navletsim_gpiochip_hold_line(const char* path, unsigned offset, const char* consumer) {
    if (path == nullptr || consumer == nullptr)
        return -1;
    return guarded([&] { return fakedev::holdLine(path, offset, consumer) ? 0 : -1; });
}

int navletsim_gpiochip_release_line(const char* path, unsigned offset) {
    if (path == nullptr)
        return -1;
    return guarded([&] {
        fakedev::releaseLine(path, offset);
        return 0;
    });
}

// Holds the wire by value, so deleting the handle also runs the wire's destructor.
struct navletsim_int_wire {
    fakedev::IntWire wire;
};

navletsim_int_wire* navletsim_int_wire_create(navletsim_chip* chip, const char* path,
                                              unsigned offset) {
    if (chip == nullptr || !chip->chip || path == nullptr)
        return nullptr;
    try {
        // If building the wire throws, the language frees the allocation and the caller receives
        // null.
        return new navletsim_int_wire{fakedev::IntWire(chip->chip, path, offset)};
    } catch (...) {
        return nullptr;
    }
}

void navletsim_int_wire_destroy(navletsim_int_wire* wire) {
    delete wire;
}

}  // extern "C"
