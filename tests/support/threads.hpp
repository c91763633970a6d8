// The threads of this process as the kernel lists them: how a test sees
// that a worker has ended, without asking the library.
#pragma once

#include <filesystem>
#include <system_error>
#include <thread>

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

/// How many threads this process has before a test starts its workers: the
/// count once a thread has been started and joined. A runtime may add a
/// thread of its own when the program starts its first (the thread
/// sanitizer's background thread does), which would otherwise look like a
/// worker that never ended.
inline int baselineThreadCount() {
    std::thread([] {}).join();
    return threadCount();
}

}  // namespace support
