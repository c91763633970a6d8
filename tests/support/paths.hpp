// SPDX-License-Identifier: MIT
// Names and folders that no other test program running at the same time
// uses: device paths for the emulated I2C devices, and temporary folders.
#pragma once

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <stdlib.h>
#include <unistd.h>

namespace support {

/// `prefix` followed by this process's id and a number new on every call,
/// e.g. uniquePath("/dev/i2c-navlet-bus") = "/dev/i2c-navlet-bus-4711-0".
inline std::string uniquePath(std::string_view prefix) {
    static std::atomic<int> next{0};
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

/// A fresh folder under the system's temporary folder, removed with
/// everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(std::string_view name = "navlet-test") {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + tmpl);
        }
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// A path for `file` inside the folder.
    std::string file(std::string_view file) const { return (path_ / file).string(); }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace support
