// SPDX-License-Identifier: MIT
// Setting up the GPIO character devices (fakedev.hpp): registering chips,
// injecting edges, holding lines as another program would, and wiring a
// virtual chip's INT pin to a line.
#include <linux/gpio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakedev_internal.hpp"

namespace navletsim::fakedev {

using detail::GpioChip;
using detail::Registry;
using detail::registry;

namespace {

// Null for an unknown path or an offset past the chip's last line. The pointer goes into the
// chip's own vector, so callers hold the registry lock for as long as they use it.
detail::GpioLine* findLine(Registry& r, const std::string& path, unsigned offset) {
    auto it = r.chips.find(path);
    if (it == r.chips.end() || offset >= it->second->lines.size())
        return nullptr;
    return &it->second->lines[offset];
}

/// The lowest base from 0 up where `count` numbers overlap no other chip's,
/// as the kernel hands out dynamic bases (first fit); `path`'s own chip,
/// being replaced, is left out.
int freeBase(const Registry& r, const std::string& path, std::size_t count) {
    int base = 0;
    // Another pass follows every move, because a raised base can run into a chip that an earlier
    // step had passed. With chips on 0-7 and 8-11 and a count of 4, base goes 0, 8, 12, and the
    // pass that moves nothing ends the loop.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& [other, chip] : r.chips) {
            const int end = chip->base + static_cast<int>(chip->lines.size());
            // Ranges are half-open: a base of 8 does not overlap a chip that ends at 8.
            if (other != path && base < end && chip->base < base + static_cast<int>(count)) {
                base = end;
                moved = true;
            }
        }
    }
    return base;
}

}  // namespace

namespace detail {

// Maps a global sysfs number to a chip's line: with base 8 and 4 lines, pin 10 is lines[2]. Null
// means no chip covers the number; gpioWrite still lets such a pin be exported.
GpioLine* sysfsLine(Registry& r, int pin) {
    for (const auto& [path, chip] : r.chips) {
        if (pin >= chip->base && pin - chip->base < static_cast<int>(chip->lines.size()))
            return &chip->lines[static_cast<std::size_t>(pin - chip->base)];
    }
    return nullptr;
}

void releaseSysfsLine(Registry& r, int pin) {
    GpioLine* line = sysfsLine(r, pin);
    // The chip may have been replaced since the export, so the line now behind the number can be
    // free or held by a request, and that hold must stay.
    if (line == nullptr || !line->held || line->requestId != SYSFS_REQUEST)
        return;
    line->held = false;
    line->consumer.clear();
    line->flags = 0;
    line->requestId = 0;
}

}  // namespace detail

void addGpioChip(const std::string& path, const std::string& label,
                 std::vector<std::string> lineNames) {
    auto chip = std::make_shared<GpioChip>();
    chip->label = label;
    chip->lines.resize(lineNames.size());
    for (std::size_t i = 0; i < lineNames.size(); ++i)
        chip->lines[i].name = std::move(lineNames[i]);
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // The base is chosen before the chip is stored. Registering a known path again swaps in a new
    // object with free lines, while descriptors already open keep the old one through their
    // shared_ptr.
    chip->base = freeBase(r, path, chip->lines.size());
    r.chips[path] = std::move(chip);
}

std::optional<int> gpioChipBase(const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.chips.find(path);
    if (it == r.chips.end())
        return std::nullopt;
    return it->second->base;
}

void shareHostDevices(bool share) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    r.hostDevices = share;
}

void removeGpioChip(const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.chips.find(path);
    if (it == r.chips.end())
        return;
    GpioChip& chip = *it->second;
    // Descriptors can keep the chip alive after the erase; this flag is what makes their ioctls
    // fail with ENODEV and their polls report a hang-up.
    chip.gone = true;
    for (detail::GpioLine& line : chip.lines) {
        if (line.eventWriter >= 0) {
            detail::real().close(line.eventWriter);  // the request's pipe hangs up
            // Cleared so that a later chardevRelease does not close the same number again, when it
            // may belong to another file.
            line.eventWriter = -1;
        }
    }
    // Last, since the map may hold the final reference to the chip that the loop above works on.
    r.chips.erase(it);
}

// A non-zero error makes each later chardevOpen fail with it, and 0 lets opens succeed again.
// Descriptors already open are not affected, and an unknown path is ignored.
void setGpioChipOpenError(const std::string& path, int error) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    if (auto it = r.chips.find(path); it != r.chips.end())
        it->second->openError = error;
}

std::vector<std::string> numberedLines(const std::string& prefix, unsigned count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

bool injectLineEdge(const std::string& path, unsigned offset, bool rising) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    detail::GpioLine* line = findLine(r, path, offset);
    if (line == nullptr)
        return false;
    // The level changes even when nobody listens, so true means only that the line exists, not
    // that an event was queued.
    detail::chardevEdge(*line, offset, rising);
    return true;
}

std::optional<std::string> lineConsumer(const std::string& path, unsigned offset) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    const detail::GpioLine* line = findLine(r, path, offset);
    // An unknown line and a free line give the same answer.
    if (line == nullptr || !line->held)
        return std::nullopt;
    return line->consumer;
}

bool holdLine(const std::string& path, unsigned offset, const std::string& consumer) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    detail::GpioLine* line = findLine(r, path, offset);
    if (line == nullptr || line->held)
        return false;
    line->held = true;
    line->consumer = consumer;
    line->flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING;
    // Takes its id from the same counter as real requests, so a release carrying an older id
    // leaves this hold alone.
    line->requestId = r.nextRequestId++;
    return true;
}

void releaseLine(const std::string& path, unsigned offset) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.chips.find(path);
    // Passing the line's current id makes the check in chardevRelease match, so this frees the
    // line whoever holds it.
    if (it != r.chips.end() && offset < it->second->lines.size())
        detail::chardevRelease(*it->second, offset, it->second->lines[offset].requestId);
}

// --- The INT pin on a line --------------------------------------------------------------

struct IntWire::Ticker {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};

IntWire::IntWire(std::shared_ptr<VirtualChip> chip, std::string path, unsigned offset)
    : chip_(std::move(chip)), ticker_(std::make_unique<Ticker>()) {
    // The listener keeps the path, not the line, and looks it up at each edge, so it still works
    // after the chip is registered anew.
    chip_->setIntPinListener([path, offset](bool high) { injectLineEdge(path, offset, high); });
    // The thread uses raw pointers to the chip and the ticker; they stay valid because the
    // destructor joins it before the members go.
    ticker_->thread = std::thread([chip = chip_.get(), t = ticker_.get()] {
        std::unique_lock lock(t->m);
        while (!t->stop) {
            // Unlocked during the tick so that the destructor can set stop without waiting for it.
            lock.unlock();
            const auto next = chip->tick();
            lock.lock();
            // The predicate is checked before sleeping, so a stop set during tick() is seen at
            // once although its notification came too early.
            t->cv.wait_until(lock, next, [t] { return t->stop; });
        }
    });
}

IntWire::~IntWire() {
    {
        // The lock must be gone before the join, as the thread needs the mutex to leave its loop.
        std::lock_guard lock(ticker_->m);
        ticker_->stop = true;
    }
    ticker_->cv.notify_all();
    ticker_->thread.join();
    // Cleared after the join, when this thread can no longer be inside tick().
    chip_->setIntPinListener({});
}

}  // namespace navletsim::fakedev
