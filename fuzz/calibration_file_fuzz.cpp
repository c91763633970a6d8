// SPDX-License-Identifier: MIT
// The calibration file loader fed arbitrary files.
//
// A file of 22 bytes or more loads: its first 22 bytes, and nothing else,
// become the chip's offset registers and the block remembered for
// reconnection, in one block write, and the operating mode is restored. A
// shorter file fails without a single transaction on the bus.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/impl.hpp"
#include "fast_device.hpp"

using fuzzsupport::check;
namespace chipreg = navletsim::chipreg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& fast = fuzzsupport::FastDevice::instance();
    static fuzzsupport::MemFile file;
    file.assign(data, size);

    fast.chip->clearLog();

    const bool ok = fast.device.loadCalibrationFile(file.path());

    if (size < chipreg::OFFSETS_LEN) {
        check(!ok, "a short file must not load");
        check(fast.chip->logSize() == 0, "a short file must not reach the bus");
        return 0;
    }

    check(ok, "a file of 22 bytes or more loads");
    for (std::size_t i = 0; i < chipreg::OFFSETS_LEN; ++i)
        check(fast.chip->peek(0, static_cast<std::uint8_t>(chipreg::OFFSETS + i)) == data[i],
              "offset registers equal the file's first 22 bytes");
    const auto writes = fast.chip->writes();
    const auto blocks =
        std::count_if(writes.begin(), writes.end(),
                      [](const navletsim::WriteRow& w) { return w.reg == chipreg::OFFSETS; });
    check(blocks == 1, "the block goes over the bus in one write");
    check(
        fast.chip->peek(0, chipreg::OPR_MODE) == static_cast<std::uint8_t>(navletlib::OpMode::NDOF),
        "operating mode restored");
    check(fast.chip->violations().empty(), "no write outside CONFIG");
    const auto& impl = navletlib::ImplAccess::of(fast.device);
    const navletlib::MutexLock lock(impl.busMutex);  // the record's own rule, for its readers too
    check(
        impl.offsetsValid && std::equal(impl.cachedOffsets.begin(), impl.cachedOffsets.end(), data),
        "the loaded block is remembered for reconnection");
    return 0;
}
