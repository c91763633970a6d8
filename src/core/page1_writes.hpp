// SPDX-License-Identifier: MIT
// A list of register writes on page 1, made in one pass with the page
// selected once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace navletlib {

/// Page-1 register writes, in order; at most one per register (the sensors'
/// four, the motion events' fifteen, INT_MSK and INT_EN).
class Page1Writes {
public:
    struct Write {
        std::uint8_t reg;
        std::uint8_t value;
    };
    void add(std::uint8_t reg, std::optional<std::uint8_t> value) noexcept {
        if (value) {
            items_[count_++] = Write{reg, *value};
        }
    }
    bool empty() const noexcept { return count_ == 0; }
    const Write* begin() const noexcept { return items_.data(); }
    const Write* end() const noexcept { return items_.data() + count_; }

private:
    std::array<Write, 21> items_{};
    std::size_t count_ = 0;
};

}  // namespace navletlib
