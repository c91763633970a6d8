// SPDX-License-Identifier: MIT
// Clang's thread-safety attributes behind short macros. Clang checks them with
// -Wthread-safety (scripts/thread-safety); other compilers see nothing.
#pragma once

#if defined(__clang__)
#define NAVLET_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define NAVLET_THREAD_ATTRIBUTE(x)
#endif

/// A type whose objects are locks.
#define CAPABILITY(name) NAVLET_THREAD_ATTRIBUTE(capability(name))
/// A type whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY NAVLET_THREAD_ATTRIBUTE(scoped_lockable)
/// A field read or written only with the lock held.
#define GUARDED_BY(lock) NAVLET_THREAD_ATTRIBUTE(guarded_by(lock))
/// A function called only with the lock held.
#define REQUIRES(...) NAVLET_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
/// A function that takes the lock and returns holding it.
#define ACQUIRE(...) NAVLET_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
/// A function that releases a lock held on entry.
#define RELEASE(...) NAVLET_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
/// A function that tries to take the lock and returns `result` when it did.
#define TRY_ACQUIRE(...) NAVLET_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
/// A function called only without the lock held (it takes the lock itself).
#define EXCLUDES(...) NAVLET_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
/// A function that tells the analysis the lock is held here (checks nothing).
#define ASSERT_CAPABILITY(x) NAVLET_THREAD_ATTRIBUTE(assert_capability(x))
/// A function that returns a reference to the given lock.
#define RETURN_CAPABILITY(x) NAVLET_THREAD_ATTRIBUTE(lock_returned(x))
/// Opts a function out of the check; say why beside every use.
#define NO_THREAD_SAFETY_ANALYSIS NAVLET_THREAD_ATTRIBUTE(no_thread_safety_analysis)
