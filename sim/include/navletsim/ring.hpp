// SPDX-License-Identifier: MIT
// Ring: a store that keeps the newest `capacity` items, so that a simulator
// running for hours holds a bounded amount of memory.
#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

namespace navletsim {

template <class T>
class Ring {
public:
    explicit Ring(std::size_t capacity = 0) : capacity_(capacity) {}

    /// Adds an item; the oldest one makes way once the ring is full.
    /// With capacity 0 nothing is kept.
    void push(T item) {
        if (capacity_ == 0) {
            ++dropped_;
            return;
        }
        if (items_.size() == capacity_) {
            items_.pop_front();
            ++dropped_;
        }
        items_.push_back(std::move(item));
    }

    template <class It>
    void append(It first, It last) {
        for (; first != last; ++first)
            push(*first);
    }

    /// Changes the bound; the oldest items beyond it go at once.
    void setCapacity(std::size_t capacity) {
        capacity_ = capacity;
        while (items_.size() > capacity_) {
            items_.pop_front();
            ++dropped_;
        }
    }

    std::size_t capacity() const noexcept { return capacity_; }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    /// Items that made way (or were never kept) since the last clear().
    std::size_t dropped() const noexcept { return dropped_; }
    const T& front() const { return items_.front(); }

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

    std::vector<T> toVector() const { return {items_.begin(), items_.end()}; }
    /// The items, oldest first, leaving the ring empty.
    std::vector<T> take() {
        std::vector<T> out(std::make_move_iterator(items_.begin()),
                           std::make_move_iterator(items_.end()));
        items_.clear();
        return out;
    }
    void clear() noexcept {
        items_.clear();
        dropped_ = 0;
    }

private:
    std::size_t capacity_;
    std::deque<T> items_;
    std::size_t dropped_ = 0;
};

}  // namespace navletsim
