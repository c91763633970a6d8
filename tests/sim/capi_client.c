// SPDX-License-Identifier: MIT
/* A C client of the control interface: proves the header is plain C and
 * drives a chip behind a fake I2C path. */
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "navletsim/navletsim.h"

// Each exit after a successful open closes the descriptor. Returns 0 with the byte in *id, and -1
// if opening, selecting the address or the transfer fails.
int capi_client_read_id(const char* path, uint8_t address, uint8_t* id) {
    int fd = open(path, O_RDWR);
    if (fd < 0)
        return -1;
    if (ioctl(fd, I2C_SLAVE, address) != 0) {
        close(fd);
        return -1;
    }
    uint8_t reg = 0x00;
    // The register number and the read travel in one I2C_RDWR call, so a repeated start joins them
    // and no other transfer can come between.
    struct i2c_msg msgs[2] = {{address, 0, 1, &reg}, {address, I2C_M_RD, 1, id}};
    struct i2c_rdwr_ioctl_data data = {msgs, 2};
    const int rc = ioctl(fd, I2C_RDWR, &data);
    close(fd);
    // The ioctl returns the number of messages carried out, so 2 means both went through.
    return rc == 2 ? 0 : -1;
}

// Sets two fields only; how many reads fail rests on the defaults from the init call.
int capi_client_fail_next_read(navletsim_chip* chip, int errno_value) {
    navletsim_fault f;
    navletsim_fault_init(&f);
    f.match = NAVLETSIM_MATCH_READS;
    f.errno_value = errno_value;
    return navletsim_chip_inject_fault(chip, &f);
}

int capi_client_read_block(const char* path, uint8_t address, uint8_t reg, uint8_t* out,
                           uint16_t len) {
    int fd = open(path, O_RDWR);
    if (fd < 0)
        return -1;
    if (ioctl(fd, I2C_SLAVE, address) != 0) {
        close(fd);
        return -1;
    }
    struct i2c_msg msgs[2] = {{address, 0, 1, &reg}, {address, I2C_M_RD, len, out}};
    struct i2c_rdwr_ioctl_data data = {msgs, 2};
    const int rc = ioctl(fd, I2C_RDWR, &data);
    close(fd);
    return rc == 2 ? 0 : -1;
}

int capi_client_corrupt_reads(navletsim_chip* chip, int kind, int byte, int skip, double rate,
                              int count) {
    navletsim_fault f;
    navletsim_fault_init(&f);
    // Checked before the fields are overwritten; -2 keeps changed defaults apart from a refused
    // injection.
    if (f.rate != 1.0 || f.skip != 0 || f.byte != -1)
        return -2; /* not the documented defaults */
    f.kind = kind;
    f.byte = byte;
    f.skip = skip;
    f.rate = rate;
    f.count = count;
    return navletsim_chip_inject_fault(chip, &f);
}
