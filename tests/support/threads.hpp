// The threads of this process as the kernel lists them: how a test sees
// that a worker has ended, without asking the library.
#pragma once

#include <filesystem>
#include <system_error>

namespace support {

/// How many threads this process has now (its entries in /proc/self/task).
inline int threadCount() {
    int n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++n;
    }
    return n;
}

}  // namespace support
