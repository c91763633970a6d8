// SPDX-License-Identifier: MIT
// The GPIO character devices: registered /dev/gpiochipN paths with a label
// and named lines, answering the chip-info and line-info ioctls and the
// uAPI v2 line request (one input line with edge detection). A request's
// descriptor is the read end of a real pipe into which each edge writes one
// struct gpio_v2_line_event, so read, poll, select and epoll all work on it
// as on the kernel's. A held line is busy for every other request until the
// request's last descriptor is closed.
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "fakedev_internal.hpp"

namespace navletsim::fakedev::detail {

namespace {

constexpr std::uint64_t kEdgeFlags = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
// Flags a request may carry: the emulation serves inputs with edge detection.
constexpr std::uint64_t kInputFlags =
    GPIO_V2_LINE_FLAG_INPUT | kEdgeFlags | GPIO_V2_LINE_FLAG_ACTIVE_LOW |
    GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
    GPIO_V2_LINE_FLAG_BIAS_DISABLED;

void copyName(char (&out)[GPIO_MAX_NAME_SIZE], const std::string& text) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, text.data(), std::min(text.size(), sizeof out - 1));
}

bool allZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

std::string chipName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

int chipInfo(const FakeFd& f, gpiochip_info* info) {
    copyName(info->name, chipName(f.path));
    copyName(info->label, f.gpioChip->label);
    info->lines = static_cast<__u32>(f.gpioChip->lines.size());
    return 0;
}

int lineInfo(const FakeFd& f, gpio_v2_line_info* info) {
    if (!allZero(info->padding, sizeof info->padding))
        return failWith(EINVAL);
    const unsigned offset = info->offset;
    if (offset >= f.gpioChip->lines.size())
        return failWith(EINVAL);
    const GpioLine& line = f.gpioChip->lines[offset];
    std::memset(info, 0, sizeof *info);
    info->offset = offset;
    copyName(info->name, line.name);
    info->flags = GPIO_V2_LINE_FLAG_INPUT;
    if (line.held) {
        copyName(info->consumer, line.consumer);
        info->flags = line.flags | GPIO_V2_LINE_FLAG_USED;
    }
    return 0;
}

int lineRequest(Registry& r, const FakeFd& f, gpio_v2_line_request* req) {
    if (req->num_lines != 1 || req->config.num_attrs != 0)
        return failWith(EINVAL);  // one line, its flags in the configuration
    const unsigned offset = req->offsets[0];
    const std::uint64_t flags = req->config.flags;
    if (offset >= f.gpioChip->lines.size() || (flags & ~kInputFlags) != 0 ||
        (flags & GPIO_V2_LINE_FLAG_INPUT) == 0)
        return failWith(EINVAL);
    GpioLine& line = f.gpioChip->lines[offset];
    if (line.held)
        return failWith(EBUSY);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    if (ends[0] >= FAST_FDS) {
        real().close(ends[0]);
        real().close(ends[1]);
        return failWith(EMFILE);
    }
    // A full pipe drops the newest event rather than blocking an edge.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    line.held = true;
    // An unnamed request shows as "?". (Assigning the literal after an
    // assign() trips GCC 12's -Wrestrict at -O3; this form does not.)
    const std::size_t named = strnlen(req->consumer, sizeof req->consumer);
    line.consumer = named ? std::string(req->consumer, named) : std::string(1, '?');
    line.flags = flags;
    line.eventWriter = ends[1];
    line.seqno = 0;
    line.requestId = r.nextRequestId++;
    auto open = std::make_shared<FakeFd>();
    open->kind = Kind::GpioRequest;
    open->path = f.path;
    open->gpioChip = f.gpioChip;
    open->offset = offset;
    open->requestId = line.requestId;
    r.fds[ends[0]] = std::move(open);
    r.fake[static_cast<std::size_t>(ends[0])].store(true, std::memory_order_release);
    req->fd = ends[0];
    return 0;
}

int lineValues(const FakeFd& f, gpio_v2_line_values* values) {
    const GpioLine& line = f.gpioChip->lines[f.offset];
    const bool active = line.level != ((line.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0);
    values->bits = (values->mask & 1u) != 0 && active ? 1u : 0u;
    return 0;
}

}  // namespace

int chardevOpen(const std::shared_ptr<GpioChip>& chip, int flags, FakeFd& f) {
    if (chip->openError != 0)
        return failWith(chip->openError);
    f.kind = Kind::GpioChip;
    f.gpioChip = chip;
    return ::memfd_create("navletsim-gpiochip", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
}

int chardevIoctl(const FakeFd& f, unsigned long request, void* arg) {
    if (arg == nullptr)
        return failWith(EFAULT);
    if (f.gpioChip->gone)
        return failWith(ENODEV);
    Registry& r = registry();
    std::lock_guard lock(r.m);
    if (f.kind == Kind::GpioChip) {
        switch (request) {
            case GPIO_GET_CHIPINFO_IOCTL:
                return chipInfo(f, static_cast<gpiochip_info*>(arg));
            case GPIO_V2_GET_LINEINFO_IOCTL:
                return lineInfo(f, static_cast<gpio_v2_line_info*>(arg));
            case GPIO_V2_GET_LINE_IOCTL:
                return lineRequest(r, f, static_cast<gpio_v2_line_request*>(arg));
            default:
                return failWith(EINVAL);
        }
    }
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL)
        return lineValues(f, static_cast<gpio_v2_line_values*>(arg));
    return failWith(EINVAL);
}

void chardevEdge(GpioLine& line, unsigned offset, bool rising) {
    line.level = rising;
    const std::uint64_t wanted =
        rising ? GPIO_V2_LINE_FLAG_EDGE_RISING : GPIO_V2_LINE_FLAG_EDGE_FALLING;
    if (!line.held || line.eventWriter < 0 || (line.flags & wanted) == 0)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    gpio_v2_line_event event{};
    event.timestamp_ns =
        static_cast<__u64>(now.tv_sec) * 1'000'000'000u + static_cast<__u64>(now.tv_nsec);
    event.id = rising ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
    event.offset = offset;
    event.seqno = ++line.seqno;
    event.line_seqno = line.seqno;
    [[maybe_unused]] auto written = real().write(line.eventWriter, &event, sizeof event);
}

void chardevRelease(GpioChip& chip, unsigned offset, unsigned requestId) {
    if (offset >= chip.lines.size())
        return;
    GpioLine& line = chip.lines[offset];
    if (!line.held || line.requestId != requestId)
        return;
    if (line.eventWriter >= 0)
        real().close(line.eventWriter);
    line.held = false;
    line.consumer.clear();
    line.flags = 0;
    line.eventWriter = -1;
    line.requestId = 0;
}

}  // namespace navletsim::fakedev::detail
