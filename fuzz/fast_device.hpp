// SPDX-License-Identifier: MIT
// One device on an in-process virtual chip, begun once and shared by every
// input of a fuzz program. The chip boots and switches modes instantly
// (no_pause.cpp removes the library's waits), and the device logs nowhere.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/sim_transport.hpp"

namespace fuzzsupport {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok)
        fail(what);
}

struct FastDevice {
    std::shared_ptr<navletsim::VirtualChip> chip;
    navletlib::BNO055 device;

    FastDevice()
        : chip(std::make_shared<navletsim::VirtualChip>(
              navletsim::ChipTiming{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                    std::chrono::milliseconds(0)},
              navletsim::MotionParams::manual())),
          device(std::make_unique<navletsim::SimTransport>(chip)) {
        device.setLogger([](navletlib::LogLevel, std::string_view) {});
        check(device.begin(navletlib::OpMode::NDOF), "begin on the virtual chip");
        chip->clearLog();
    }

    static FastDevice& instance() {
        static FastDevice d;
        return d;
    }
};

/// An anonymous in-memory file, reachable by path through /proc/self/fd.
class MemFile {
public:
    MemFile() : fd_(::memfd_create("navlet-fuzz", MFD_CLOEXEC)) {
        check(fd_ >= 0, "memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile() { ::close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    void assign(const std::uint8_t* data, std::size_t size) {
        check(::ftruncate(fd_, 0) == 0, "ftruncate");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            check(n > 0, "pwrite");
            done += static_cast<std::size_t>(n);
        }
    }
    const std::string& path() const noexcept { return path_; }

private:
    int fd_;
    std::string path_;
};

}  // namespace fuzzsupport
