// SPDX-License-Identifier: MIT
// The output windows the chip has produced, the newest `capacity` of them:
// a set to look them up, a queue to know which is oldest.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>

#include "navletsim/registers.hpp"

namespace navletsim {

class ProducedStore {
public:
    using Window = std::array<std::uint8_t, chipreg::WINDOW_LEN>;

    void add(const Window& w);
    void setCapacity(std::size_t capacity);
    std::size_t capacity() const noexcept { return capacity_; }
    std::size_t size() const noexcept { return windows_.size(); }
    void clear() noexcept;
    /// True when `len` bytes at `offset` of some window equal `bytes`.
    bool contains(std::size_t offset, const std::uint8_t* bytes, std::size_t len) const;

private:
    void trim();

    std::size_t capacity_ = chipreg::STORE_CAPACITY;
    std::set<Window> windows_;
    std::deque<Window> order_;
};

}  // namespace navletsim
