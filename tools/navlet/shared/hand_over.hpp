// Items handed over from a reader's thread to the command's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace navlet::cli {

template <typename T>
class HandOver {
public:
    void push(const T& item) {
        {
            std::lock_guard lock(m_);
            items_.push_back(item);
        }
        cv_.notify_one();
    }
    /// Waits up to `timeout` for items and takes all there are.
    std::deque<T> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, timeout, [this] { return !items_.empty(); });
        std::deque<T> out;
        out.swap(items_);
        return out;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> items_;
};

}  // namespace navlet::cli
