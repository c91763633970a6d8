// SPDX-License-Identifier: MIT
// A registered /dev/i2c-* path as an i2c-dev character device: I2C_SLAVE
// binds an address, plain writes set the register pointer and write
// registers, plain reads and I2C_RDWR transfers read them. With a bus clock
// set, every transfer lasts as long as it would on the wire.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "fakedev_internal.hpp"

namespace navletsim::fakedev::detail {

namespace {

// The I2C device behind a descriptor, or an errno.
int i2cDevice(const FakeFd& f, std::shared_ptr<VirtualChip>& chip, std::uint8_t& address,
              unsigned& hz) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    if (!f.dev->present || f.dev->generation != f.generation)
        return ENODEV;
    chip = f.dev->chip;
    address = f.dev->address;
    hz = f.dev->busHz;
    return 0;
}

// The longest message i2c-dev moves in one go.
constexpr size_t MAX_MESSAGE = 8192;

// The time a transfer holds the bus: one bit time for the start, 9 for each
// byte (the address byte of every message included), one for each repeated
// start and one for the stop. The destructor waits until the transfer's
// end, sleeping most of the way and spinning the last stretch, as a sleep
// alone overshoots by more than a short transfer lasts.
class BusTime {
public:
    explicit BusTime(unsigned hz) : hz_(hz), start_(std::chrono::steady_clock::now()) {}
    ~BusTime() {
        if (hz_ == 0 || bits_ == 0)
            return;
        using namespace std::chrono;
        const auto end = start_ + nanoseconds(bits_ * 1'000'000'000ull / hz_);
        constexpr auto spin = microseconds(200);
        if (end - steady_clock::now() > spin)
            std::this_thread::sleep_until(end - spin);
        while (steady_clock::now() < end) {
        }
    }
    BusTime(const BusTime&) = delete;
    BusTime& operator=(const BusTime&) = delete;
    /// A message of `len` data bytes: a (repeated) start, the address, the data.
    void message(size_t len) {
        if (bits_ == 0)
            bits_ = 1;  // the stop
        bits_ += 1 + 9 * (1 + static_cast<std::uint64_t>(len));
    }

private:
    unsigned hz_;
    std::chrono::steady_clock::time_point start_;
    std::uint64_t bits_ = 0;
};

// Maps a chip reply to an errno (0 = success); sleeps for late answers.
int i2cErrno(const Reply& reply) {
    if (reply.status == Reply::Status::NotAnswering)
        return EREMOTEIO;
    if (reply.fault && reply.fault->kind == FaultKind::Late)
        std::this_thread::sleep_for(reply.fault->delay);
    if (reply.ok())
        return 0;
    switch (reply.fault->kind) {
        case FaultKind::Silence:
            return EREMOTEIO;
        case FaultKind::Fail:
            return reply.fault->errnoValue != 0 ? reply.fault->errnoValue : EIO;
        default:
            return EIO;
    }
}

void setPointer(int fd, std::uint8_t reg) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    if (auto it = r.fds.find(fd); it != r.fds.end())
        it->second->pointer = reg;
}

}  // namespace

int i2cOpen(const std::shared_ptr<I2cDevice>& dev, int flags, FakeFd& f) {
    if (!dev->present)
        return failWith(ENOENT);
    f.kind = Kind::I2c;
    f.dev = dev;
    f.generation = dev->generation;
    return ::memfd_create("navletsim-i2c", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
}

namespace {

// The start of a plain read or write, one message of `n` bytes (cut to the
// longest i2c-dev moves): the device, the message's bus time, the address's
// acknowledgement. 0 or an errno.
int beginPlain(const FakeFd& f, size_t& n, std::shared_ptr<VirtualChip>& chip,
               std::optional<BusTime>& bus) {
    std::uint8_t address = 0;
    unsigned hz = 0;
    if (const int e = i2cDevice(f, chip, address, hz))
        return e;
    if (f.tenBit)
        return EOPNOTSUPP;
    n = std::min(n, MAX_MESSAGE);
    bus.emplace(hz);
    bus->message(n);
    return f.address != address ? EREMOTEIO : 0;
}

}  // namespace

ssize_t i2cWrite(int fd, const FakeFd& f, const std::uint8_t* buf, size_t n) {
    std::shared_ptr<VirtualChip> chip;
    std::optional<BusTime> bus;
    if (const int e = beginPlain(f, n, chip, bus))
        return failWith(e);
    if (n == 0)
        return 0;
    setPointer(fd, buf[0]);
    if (n == 1)
        return 1;
    const Reply reply = chip->write(Bus::I2C, buf[0], buf + 1, n - 1);
    if (!reply.ok() && reply.fault && reply.fault->kind == FaultKind::ShortWrite)
        return static_cast<ssize_t>(n - 1);
    if (const int e = i2cErrno(reply))
        return failWith(e);
    return static_cast<ssize_t>(n);
}

ssize_t i2cRead(const FakeFd& f, std::uint8_t* buf, size_t n) {
    std::shared_ptr<VirtualChip> chip;
    std::optional<BusTime> bus;
    if (const int e = beginPlain(f, n, chip, bus))
        return failWith(e);
    const Reply reply = chip->read(Bus::I2C, f.pointer, buf, n);
    if (!reply.ok() && reply.fault && reply.fault->kind == FaultKind::Truncated)
        return static_cast<ssize_t>(n / 2);
    if (const int e = i2cErrno(reply))
        return failWith(e);
    return static_cast<ssize_t>(n);
}

int i2cMessages(int fd, const FakeFd& f, i2c_msg* msgs, unsigned n) {
    std::shared_ptr<VirtualChip> chip;
    std::uint8_t address = 0;
    unsigned hz = 0;
    if (const int e = i2cDevice(f, chip, address, hz))
        return e;
    for (unsigned i = 0; i < n; ++i) {
        if (msgs[i].flags & (I2C_M_TEN | I2C_M_RECV_LEN))
            return EOPNOTSUPP;  // the adapter offers neither
    }
    BusTime bus(hz);
    std::uint8_t pointer = f.pointer;
    for (unsigned i = 0; i < n; ++i) {
        const i2c_msg& msg = msgs[i];
        bus.message(msg.len);
        if (msg.addr != address)
            return EREMOTEIO;
        if (msg.flags & I2C_M_RD) {
            const Reply reply = chip->read(Bus::I2C, pointer, msg.buf, msg.len);
            if (const int e = i2cErrno(reply))
                return e;
        } else if (msg.len > 0) {
            pointer = msg.buf[0];
            if (msg.len > 1) {
                const Reply reply = chip->write(Bus::I2C, pointer, msg.buf + 1, msg.len - 1u);
                if (const int e = i2cErrno(reply))
                    return e;
            }
        }
    }
    setPointer(fd, pointer);
    return 0;
}

namespace {

int i2cTransfer(int fd, const FakeFd& f, const i2c_rdwr_ioctl_data* data) {
    if (data == nullptr)
        return failWith(EFAULT);
    if (data->msgs == nullptr || data->nmsgs == 0 || data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS)
        return failWith(EINVAL);
    for (std::uint32_t i = 0; i < data->nmsgs; ++i) {
        const i2c_msg& msg = data->msgs[i];
        if (msg.len > MAX_MESSAGE)
            return failWith(EINVAL);
        if (msg.len > 0 && msg.buf == nullptr)
            return failWith(EFAULT);
    }
    if (const int e = i2cMessages(fd, f, data->msgs, data->nmsgs))
        return failWith(e);
    return static_cast<int>(data->nmsgs);
}

void setFlag(int fd, bool FakeFd::*flag, bool on) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    if (auto it = r.fds.find(fd); it != r.fds.end())
        (*it->second).*flag = on;
}

}  // namespace

int i2cIoctl(int fd, const FakeFd& f, unsigned long request, void* arg) {
    if (f.kind != Kind::I2c)
        return failWith(ENOTTY);
    switch (request) {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE: {
            const auto address = reinterpret_cast<unsigned long>(arg);
            if (address > (f.tenBit ? 0x3FFu : 0x7Fu))
                return failWith(EINVAL);
            Registry& r = registry();
            std::lock_guard lock(r.m);
            if (auto it = r.fds.find(fd); it != r.fds.end())
                it->second->address = static_cast<int>(address);
            return 0;
        }
        case I2C_RDWR:
            return i2cTransfer(fd, f, static_cast<i2c_rdwr_ioctl_data*>(arg));
        case I2C_FUNCS:
            if (arg == nullptr)
                return failWith(EFAULT);
            *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C;
            return 0;
        case I2C_SMBUS:
            // Plain I2C only: navlet reads and writes the chip's registers
            // with I2C_RDWR and write(), and offers no SMBus commands.
            return failWith(EOPNOTSUPP);
        case I2C_TENBIT:
            // Accepted as the kernel does; transfers then fail, as the
            // adapter has no 10-bit addressing.
            setFlag(fd, &FakeFd::tenBit, arg != nullptr);
            return 0;
        case I2C_PEC:  // concerns SMBus commands only
        case I2C_TIMEOUT:
        case I2C_RETRIES:
            return 0;
        default:
            return failWith(ENOTTY);
    }
}

}  // namespace navletsim::fakedev::detail
