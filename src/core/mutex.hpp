// SPDX-License-Identifier: MIT
// The record's locks as capabilities the compiler can follow: thin wrappers
// around the standard mutexes with annotated lock and unlock, and scoped
// guards that hold one for a block.
#pragma once

#include <mutex>

#include "core/thread_annotations.hpp"

namespace navletlib {

/// std::mutex as a capability. Also meets Lockable, for std::unique_lock.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    /// Declares, for the analysis only, that the calling code holds the lock:
    /// for a callable that a lock holder hands to a generic helper, where the
    /// analysis cannot follow the lock into the call.
    void assertHeld() const ASSERT_CAPABILITY(this) {}

private:
    std::mutex mutex_;
};

/// std::recursive_mutex as a capability. Nested locking on one thread
/// happens across functions (begin runs setMode), which the per-function
/// analysis never sees as a double acquisition.
class CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

/// Holds a Mutex or RecursiveMutex for the rest of the block.
template <typename Lockable>
class SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(Lockable& lockable) ACQUIRE(lockable) : lockable_(lockable) {
        lockable_.lock();
    }
    ~ScopedLock() RELEASE() { lockable_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lockable& lockable_;
};

using MutexLock = ScopedLock<Mutex>;
using RecursiveLock = ScopedLock<RecursiveMutex>;

}  // namespace navletlib
