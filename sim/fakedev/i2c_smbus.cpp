// I2C_SMBUS on the emulated i2c-dev device. The adapter has no SMBus engine
// of its own, so each command is carried out as the kernel's emulation does
// it: a write of the command byte (and data), then for reads a repeated
// start and a read; with I2C_PEC set, a CRC-8 packet error code is sent
// after written data and read and checked after read data.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstring>

#include "fakedev_internal.hpp"

namespace navletsim::fakedev::detail {

namespace {

// CRC-8 with the polynomial x^8 + x^2 + x + 1, as SMBus uses.
std::uint8_t crc8(std::uint8_t crc, const std::uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The code of a message: its address byte (with the read bit), then its data.
std::uint8_t messagePec(std::uint8_t crc, const i2c_msg& msg) {
    const auto address =
        static_cast<std::uint8_t>((msg.addr << 1) | ((msg.flags & I2C_M_RD) ? 1 : 0));
    return crc8(crc8(crc, &address, 1), msg.buf, msg.len);
}

// One SMBus command as I2C messages; 0 or an errno (a negative result of
// the kernel's emulation, as a positive number).
int transfer(int fd, const FakeFd& f, char readWrite, std::uint8_t command, int size,
             i2c_smbus_data* data) {
    const auto address = static_cast<std::uint16_t>(f.address < 0 ? 0 : f.address);
    const std::uint16_t flags = f.tenBit ? I2C_M_TEN : 0;
    std::uint8_t out[I2C_SMBUS_BLOCK_MAX + 3] = {command};
    std::uint8_t in[I2C_SMBUS_BLOCK_MAX + 2] = {};
    i2c_msg msgs[2] = {{address, flags, 1, out},
                       {address, static_cast<std::uint16_t>(flags | I2C_M_RD), 0, in}};
    const bool read = readWrite == I2C_SMBUS_READ;
    unsigned n = read ? 2 : 1;
    switch (size) {
        case I2C_SMBUS_QUICK:
            msgs[0].len = 0;
            msgs[0].flags = static_cast<std::uint16_t>(flags | (read ? I2C_M_RD : 0));
            n = 1;
            break;
        case I2C_SMBUS_BYTE:
            if (read)
                msgs[0].flags = static_cast<std::uint16_t>(flags | I2C_M_RD);
            n = 1;
            break;
        case I2C_SMBUS_BYTE_DATA:
            if (read)
                msgs[1].len = 1;
            else
                msgs[0].len = 2, out[1] = data->byte;
            break;
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            if (read && size == I2C_SMBUS_WORD_DATA) {
                msgs[1].len = 2;
                break;
            }
            msgs[0].len = 3;
            out[1] = static_cast<std::uint8_t>(data->word & 0xFF);
            out[2] = static_cast<std::uint8_t>(data->word >> 8);
            if (size == I2C_SMBUS_PROC_CALL)
                n = 2, msgs[1].len = 2;
            break;
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
            // Reads ask for a count-prefixed reply, which this adapter does
            // not offer: the transfer refuses it.
            if (read && size == I2C_SMBUS_BLOCK_DATA) {
                msgs[1].flags |= I2C_M_RECV_LEN;
                msgs[1].len = 1;
                break;
            }
            if (data->block[0] > I2C_SMBUS_BLOCK_MAX)
                return EINVAL;
            msgs[0].len = static_cast<std::uint16_t>(data->block[0] + 2);
            std::memcpy(out + 1, data->block, data->block[0] + 1u);
            if (size == I2C_SMBUS_BLOCK_PROC_CALL) {
                n = 2;
                msgs[1].flags |= I2C_M_RECV_LEN;
                msgs[1].len = 1;
            }
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            if (data->block[0] > I2C_SMBUS_BLOCK_MAX)
                return EINVAL;
            if (read) {
                msgs[1].len = data->block[0];
            } else {
                msgs[0].len = static_cast<std::uint16_t>(data->block[0] + 1);
                std::memcpy(out + 1, data->block + 1, data->block[0]);
            }
            break;
        default:
            return EOPNOTSUPP;
    }

    const bool pec = f.pec && size != I2C_SMBUS_QUICK && size != I2C_SMBUS_I2C_BLOCK_DATA;
    std::uint8_t partial = 0;
    i2c_msg& last = msgs[n - 1];
    if (pec) {
        if (!(msgs[0].flags & I2C_M_RD)) {
            if (n == 1)
                out[msgs[0].len] = messagePec(0, msgs[0]), ++msgs[0].len;
            else
                partial = messagePec(0, msgs[0]);
        }
        if (last.flags & I2C_M_RD)
            ++last.len;
    }
    if (const int e = i2cMessages(fd, f, msgs, n))
        return e;
    if (pec && (last.flags & I2C_M_RD)) {
        --last.len;
        if (last.buf[last.len] != messagePec(partial, last))
            return EBADMSG;
    }
    if (!read)
        return 0;
    switch (size) {
        case I2C_SMBUS_BYTE:
            data->byte = out[0];
            break;
        case I2C_SMBUS_BYTE_DATA:
            data->byte = in[0];
            break;
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            data->word = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            std::memcpy(data->block + 1, in, data->block[0]);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

int smbusIoctl(int fd, const FakeFd& f, i2c_smbus_ioctl_data* arg) {
    if (arg == nullptr)
        return failWith(EFAULT);
    int size = static_cast<int>(arg->size);
    char readWrite = arg->read_write;
    switch (size) {
        case I2C_SMBUS_QUICK:
        case I2C_SMBUS_BYTE:
        case I2C_SMBUS_BYTE_DATA:
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
        case I2C_SMBUS_BLOCK_DATA:
        case I2C_SMBUS_I2C_BLOCK_BROKEN:
        case I2C_SMBUS_I2C_BLOCK_DATA:
        case I2C_SMBUS_BLOCK_PROC_CALL:
            break;
        default:
            return failWith(EINVAL);
    }
    if (readWrite != I2C_SMBUS_READ && readWrite != I2C_SMBUS_WRITE)
        return failWith(EINVAL);
    if (size == I2C_SMBUS_QUICK || (size == I2C_SMBUS_BYTE && readWrite == I2C_SMBUS_WRITE)) {
        const int e = transfer(fd, f, readWrite, arg->command, size, nullptr);
        return e != 0 ? failWith(e) : 0;
    }
    if (arg->data == nullptr)
        return failWith(EINVAL);
    // Work on a copy of the part the command uses, taken when the command
    // sends data and handed back only when it returns some, as the kernel does.
    size_t used = sizeof(i2c_smbus_data::block);
    if (size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA)
        used = sizeof(i2c_smbus_data::byte);
    else if (size == I2C_SMBUS_WORD_DATA || size == I2C_SMBUS_PROC_CALL)
        used = sizeof(i2c_smbus_data::word);
    const bool returnsData = readWrite == I2C_SMBUS_READ || size == I2C_SMBUS_PROC_CALL ||
                             size == I2C_SMBUS_BLOCK_PROC_CALL;
    i2c_smbus_data copy{};
    if (readWrite == I2C_SMBUS_WRITE || size == I2C_SMBUS_PROC_CALL ||
        size == I2C_SMBUS_BLOCK_PROC_CALL || size == I2C_SMBUS_I2C_BLOCK_DATA)
        std::memcpy(&copy, arg->data, used);
    if (size == I2C_SMBUS_I2C_BLOCK_BROKEN) {
        size = I2C_SMBUS_I2C_BLOCK_DATA;
        if (readWrite == I2C_SMBUS_READ)
            copy.block[0] = I2C_SMBUS_BLOCK_MAX;
    }
    if (size == I2C_SMBUS_PROC_CALL || size == I2C_SMBUS_BLOCK_PROC_CALL)
        readWrite = I2C_SMBUS_READ;
    if (const int e = transfer(fd, f, readWrite, arg->command, size, &copy))
        return failWith(e);
    if (returnsData)
        std::memcpy(arg->data, &copy, used);
    return 0;
}

}  // namespace navletsim::fakedev::detail
