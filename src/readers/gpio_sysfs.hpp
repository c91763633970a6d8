// The Linux sysfs GPIO files the interrupt-driven reader uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "readers/edge_source.hpp"

namespace navletlib::gpio {

inline constexpr std::string_view EXPORT_PATH = "/sys/class/gpio/export";
inline constexpr std::string_view UNEXPORT_PATH = "/sys/class/gpio/unexport";

/// "/sys/class/gpio/gpio" + pin + suffix, for example ("17", "/value").
std::string linePath(std::string_view pinText, std::string_view suffix);

/// Open `path` for writing, write `text` once (no line end) and close it.
/// False when the file could not be opened; failed writes go unnoticed, as
/// sysfs answers them for lines that are already exported.
bool writeText(const std::string& path, std::string_view text);

/// The value file of an exported input line, opened read-only and armed for
/// edge events. Owns the descriptor.
class ValueFile final : public EdgeSource {
public:
    explicit ValueFile(const std::string& path);
    ~ValueFile() override;
    ValueFile(const ValueFile&) = delete;
    ValueFile& operator=(const ValueFile&) = delete;

    bool isOpen() const noexcept { return fd_ >= 0; }

    /// Wait up to `timeoutMs` for an edge (POLLPRI). On an edge the file is
    /// re-armed (seek to the start and read) and the time the edge was seen
    /// is returned.
    std::int64_t waitForEdge(int timeoutMs) override;

private:
    void consume() noexcept;
    int fd_;
};

}  // namespace navletlib::gpio
