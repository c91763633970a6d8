// SPDX-License-Identifier: MIT
#include "produced_store.hpp"

namespace navletsim {

void ProducedStore::add(const Window& w) {
    // A window already held keeps its place in the queue and is not renewed, so the set and the
    // queue hold the same windows.
    if (capacity_ == 0 || !windows_.insert(w).second)
        return;
    order_.push_back(w);
    trim();
}

void ProducedStore::setCapacity(std::size_t capacity) {
    capacity_ = capacity;
    trim();
}

void ProducedStore::clear() noexcept {
    windows_.clear();
    order_.clear();
}

void ProducedStore::trim() {
    while (order_.size() > capacity_) {
        // The set entry goes first, since front() is gone after the pop.
        windows_.erase(order_.front());
        order_.pop_front();
    }
}

bool ProducedStore::contains(std::size_t offset, const std::uint8_t* bytes, std::size_t len) const {
    if (offset == 0) {
        // Windows sort by their first bytes: look only at those sharing the prefix.
        Window key{};
        // Padded with zeros, the key is the smallest window with this prefix, so lower_bound()
        // finds a match if there is one. `len` must not exceed the window.
        std::copy(bytes, bytes + len, key.begin());
        const auto it = windows_.lower_bound(key);
        return it != windows_.end() && std::equal(bytes, bytes + len, it->begin());
    }
    return std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) {
        return std::equal(bytes, bytes + len, w.begin() + static_cast<std::ptrdiff_t>(offset));
    });
}

}  // namespace navletsim
