// Opening and closing the bus: an I2C character device, a serial port, or
// the application's Transport.
#include "driver/impl.hpp"

#include <unistd.h>

namespace navletlib {

void BNO055::Impl::closeBus() noexcept {
    if (fd < 0) {
        return;
    }
    if (transport) {
        transport->close();
    } else {
        ::close(fd);
    }
    fd = -1;
}

} // namespace navletlib
