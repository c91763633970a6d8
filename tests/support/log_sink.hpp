// SPDX-License-Identifier: MIT
// Every message a device logs, in order, with its level, moment and thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "navletlib/bno055.hpp"
#include "navletsim/sim_transport.hpp"

namespace support {

using Clock = std::chrono::steady_clock;

class LogSink {
public:
    struct Entry {
        navletlib::LogLevel level;
        std::string text;
        Clock::time_point time;
        std::thread::id thread;
        int closesBefore;  ///< closes of the watched transport when logged (-1: none watched)
        bool busLocked;    ///< the noted lock was held (by anyone) when logged
    };

    /// A logger for BNO055::setLogger. With a probe, each entry also records
    /// how often the transport had been closed at that moment; with
    /// `locked`, whether a lock was held.
    navletlib::BNO055::Logger logger(std::shared_ptr<navletsim::TransportProbe> probe = nullptr,
                                     std::function<bool()> locked = nullptr) {
        return [this, probe, locked](navletlib::LogLevel level, std::string_view text) {
            const int closes = probe ? probe->closes.load() : -1;
            const bool held = locked ? locked() : false;
            std::lock_guard<std::mutex> lock(m_);
            entries_.push_back(
                {level, std::string(text), Clock::now(), std::this_thread::get_id(), closes, held});
        };
    }

    std::vector<Entry> entries() const {
        std::lock_guard<std::mutex> lock(m_);
        return entries_;
    }
    /// The texts only, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : entries()) {
            out.push_back(e.text);
        }
        return out;
    }
    int count(std::string_view text) const {
        std::lock_guard<std::mutex> lock(m_);
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                              [&](const Entry& e) { return e.text == text; }));
    }
    bool has(std::string_view text) const { return count(text) > 0; }
    /// Texts starting with `prefix`.
    int countPrefix(std::string_view prefix) const {
        std::lock_guard<std::mutex> lock(m_);
        return static_cast<int>(
            std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
                return std::string_view(e.text).substr(0, prefix.size()) == prefix;
            }));
    }
    /// A copy of the first entry with this text, or nullptr; valid until the
    /// next call of find.
    const Entry* find(std::string_view text) const {
        std::lock_guard<std::mutex> lock(m_);
        for (const auto& e : entries_) {
            if (e.text == text) {
                found_ = e;
                return &found_;
            }
        }
        return nullptr;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_);
        entries_.clear();
    }
    /// The texts logged since the last take or clear, which are forgotten.
    std::vector<std::string> take() {
        std::vector<std::string> out = texts();
        clear();
        return out;
    }

private:
    mutable std::mutex m_;
    std::vector<Entry> entries_;
    mutable Entry found_{};
};

}  // namespace support
