// SPDX-License-Identifier: MIT
// Items handed over from a reader's thread to the command's own thread, in a
// ring of fixed size: a reader never waits and never allocates, and when the
// command falls behind by the whole ring, the newest items are dropped and
// counted rather than kept without bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace navlet::cli {

template <typename T>
class HandOver {
public:
    /// 4096 readings: four seconds at the fastest rate a command takes.
    static constexpr std::size_t kDefaultCapacity = 4096;

    explicit HandOver(std::size_t capacity = kDefaultCapacity) : ring_(capacity) {}

    /// Hands `item` over, or drops and counts it when the ring is full.
    void push(const T& item) {
        {
            std::lock_guard lock(m_);
            if (count_ == ring_.size()) {
                ++dropped_;
                return;
            }
            ring_[(head_ + count_) % ring_.size()] = item;
            ++count_;
        }
        cv_.notify_one();
    }
    /// Waits up to `timeout` for items and takes all there are, oldest first.
    std::vector<T> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, timeout, [this] { return count_ > 0; });
        std::vector<T> out;
        out.reserve(count_);
        for (; count_ > 0; --count_, head_ = (head_ + 1) % ring_.size())
            out.push_back(ring_[head_]);
        return out;
    }
    /// Items dropped so far because the ring was full.
    std::uint64_t dropped() const {
        std::lock_guard lock(m_);
        return dropped_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<T> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace navlet::cli
