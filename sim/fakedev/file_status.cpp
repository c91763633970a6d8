// SPDX-License-Identifier: MIT
// The status of fake paths and descriptors: stat, access and their
// variants. A registered I2C path is a character device (major 89, as
// i2c-dev); other /dev/i2c-* paths do not exist. With the GPIO tree enabled,
// /sys/class/gpio holds export and unexport and a directory per exported
// pin with its attribute files, which are regular files as in sysfs.
//
// Both the plain and the 64-bit forms are defined, whatever this file is
// compiled with, so that a caller built either way is served.
#undef _FILE_OFFSET_BITS
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fakedev_internal.hpp"

// Each status call first asks pathStatus or fdStatus about its target, and each access call asks
// pathAccess. These consult the fake's registry through describePath and describeFd, and -2 from
// them means the target is not the fake's. Any other result goes straight back to the caller,
// while -2 sends the call with its arguments unchanged to the next definition of the function. For
// stat calls, fill turns the registry's description into the caller's structure; statx fills a
// stat64 first and converts it. The only state kept here is the cached next pointers.
#define NAVLETSIM_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

using namespace navletsim::fakedev::detail;

// Fills a stat-like structure; the adapter number in the path is the minor.
template <class Stat>
void fill(const PathInfo& info, Stat* st) {
    // Fields not set below read as zero, among them inode, owner and group, so fake entries cannot
    // be told apart by inode number.
    std::memset(st, 0, sizeof *st);
    st->st_nlink = info.type == PathInfo::Type::Directory ? 2 : 1;
    st->st_blksize = 4096;
    switch (info.type) {
        case PathInfo::Type::CharDevice:
            st->st_mode = S_IFCHR | 0660;
            // st_rdev identifies the device itself: /dev/i2c-1 gives major 89, minor 1. st_dev is
            // the filesystem holding the node; major 0 is the one Linux uses for filesystems
            // without a block device.
            st->st_rdev = makedev(info.major, info.minor);
            st->st_dev = makedev(0, 5);
            break;
        case PathInfo::Type::Directory:
            st->st_mode = S_IFDIR | 0755;
            break;
        case PathInfo::Type::File:
            st->st_mode = S_IFREG | info.permissions;
            // A nominal size, as sysfs reports for its attributes; it does not tell how many bytes
            // a read returns.
            st->st_size = 4096;
            break;
        default:
            break;
    }
    // The times are taken at each query, so two calls a second apart report different times for an
    // untouched file. Nanoseconds stay zero.
    const std::time_t now = std::time(nullptr);
    st->st_atim.tv_sec = st->st_mtim.tv_sec = st->st_ctim.tv_sec = now;
}

// -2: not a fake path; -1 with errno; 0: filled.
template <class Stat>
int pathStatus(const char* path, Stat* st) {
    // A null path is left to the next definition, which picks the error.
    if (path == nullptr)
        return -2;
    const PathInfo info = describePath(path);
    if (info.type == PathInfo::Type::NotOurs)
        return -2;
    // failWith returns -1, not -2, so the wrapper stops here and the real filesystem is not asked
    // about this path.
    if (info.type == PathInfo::Type::Missing)
        return failWith(ENOENT);
    // Tested after existence, so a missing path with a null buffer answers ENOENT rather than
    // EFAULT.
    if (st == nullptr)
        return failWith(EFAULT);
    fill(info, st);
    return 0;
}

// Same result codes as pathStatus. isFake and describeFd are separate calls, so a descriptor
// closed in between can still come back as NotOurs; it then goes to the next definition too.
template <class Stat>
int fdStatus(int fd, Stat* st) {
    if (!isFake(fd))
        return -2;
    const PathInfo info = describeFd(fd);
    if (info.type == PathInfo::Type::NotOurs)
        return -2;
    if (st == nullptr)
        return failWith(EFAULT);
    fill(info, st);
    return 0;
}

// With AT_EMPTY_PATH an empty path means the descriptor itself. Null does not count as empty here.
bool emptyPath(const char* path) {
    return path != nullptr && path[0] == '\0';
}

// An absolute path ignores dirfd. A relative path under a real directory descriptor is not
// resolved here, so it passes to the next definition even if it would lead to a fake file.
bool absoluteOrCwd(int dirfd, const char* path) {
    return path != nullptr && (path[0] == '/' || dirfd == AT_FDCWD);
}

// RTLD_NEXT searches the objects after this one, so a wrapper does not find itself and recurse.
template <class F>
F nextFn(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The next definition, looked up once.
#define NAVLETSIM_NEXT(name, type)                       \
    static const auto next_##name = nextFn<type>(#name); \
    if (next_##name == nullptr)                          \
        return failWith(ENOSYS);

}  // namespace

// `struct type` is needed because stat names both a function and a structure. The lookup runs only
// once a path proves not to be fake, so fake answers work even where the C library lacks the
// symbol.
#define NAVLETSIM_STAT_PATH(name, type)                               \
    NAVLETSIM_INTERPOSE int name(const char* path, struct type* st) { \
        if (const int rc = pathStatus(path, st); rc != -2)            \
            return rc;                                                \
        NAVLETSIM_NEXT(name, int (*)(const char*, struct type*))      \
        return next_##name(path, st);                                 \
    }
// The lstat forms share pathStatus because no fake entry is a symbolic link.
NAVLETSIM_STAT_PATH(stat, stat)
NAVLETSIM_STAT_PATH(stat64, stat64)
NAVLETSIM_STAT_PATH(lstat, stat)
NAVLETSIM_STAT_PATH(lstat64, stat64)

#define NAVLETSIM_STAT_FD(name, type)                       \
    NAVLETSIM_INTERPOSE int name(int fd, struct type* st) { \
        if (const int rc = fdStatus(fd, st); rc != -2)      \
            return rc;                                      \
        NAVLETSIM_NEXT(name, int (*)(int, struct type*))    \
        return next_##name(fd, st);                         \
    }
NAVLETSIM_STAT_FD(fstat, stat)
NAVLETSIM_STAT_FD(fstat64, stat64)

#define NAVLETSIM_STAT_AT(name, type)                                                       \
    NAVLETSIM_INTERPOSE int name(int dirfd, const char* path, struct type* st, int flags) { \
        if ((flags & AT_EMPTY_PATH) && emptyPath(path)) {                                   \
            if (const int rc = fdStatus(dirfd, st); rc != -2)                               \
                return rc;                                                                  \
        } else if (absoluteOrCwd(dirfd, path)) {                                            \
            if (const int rc = pathStatus(path, st); rc != -2)                              \
                return rc;                                                                  \
        }                                                                                   \
        NAVLETSIM_NEXT(name, int (*)(int, const char*, struct type*, int))                  \
        return next_##name(dirfd, path, st, flags);                                         \
    }
NAVLETSIM_STAT_AT(fstatat, stat)
NAVLETSIM_STAT_AT(fstatat64, stat64)

// The versioned forms older C libraries route stat through.
#define NAVLETSIM_XSTAT_PATH(name, type)                                       \
    NAVLETSIM_INTERPOSE int name(int ver, const char* path, struct type* st) { \
        if (const int rc = pathStatus(path, st); rc != -2)                     \
            return rc;                                                         \
        NAVLETSIM_NEXT(name, int (*)(int, const char*, struct type*))          \
        return next_##name(ver, path, st);                                     \
    }
NAVLETSIM_XSTAT_PATH(__xstat, stat)
NAVLETSIM_XSTAT_PATH(__xstat64, stat64)
NAVLETSIM_XSTAT_PATH(__lxstat, stat)
NAVLETSIM_XSTAT_PATH(__lxstat64, stat64)

#define NAVLETSIM_XSTAT_FD(name, type)                               \
    NAVLETSIM_INTERPOSE int name(int ver, int fd, struct type* st) { \
        if (const int rc = fdStatus(fd, st); rc != -2)               \
            return rc;                                               \
        NAVLETSIM_NEXT(name, int (*)(int, int, struct type*))        \
        return next_##name(ver, fd, st);                             \
    }
NAVLETSIM_XSTAT_FD(__fxstat, stat)
NAVLETSIM_XSTAT_FD(__fxstat64, stat64)

NAVLETSIM_INTERPOSE int statx(int dirfd, const char* path, int flags, unsigned mask,
                              struct statx* stx) {
    struct stat64 st;
    // Stays -2 when neither branch applies, as for a relative path under a directory descriptor.
    int rc = -2;
    if ((flags & AT_EMPTY_PATH) && emptyPath(path))
        rc = fdStatus(dirfd, &st);
    else if (absoluteOrCwd(dirfd, path))
        rc = pathStatus(path, &st);
    // Must come before the test for negative values, which would otherwise hand -2 to the caller.
    if (rc == -2) {
        NAVLETSIM_NEXT(statx, int (*)(int, const char*, int, unsigned, struct statx*))
        return next_statx(dirfd, path, flags, mask, stx);
    }
    if (rc < 0)
        return rc;
    std::memset(stx, 0, sizeof *stx);
    // The requested mask is not consulted: statx may return more than was asked for. Birth time is
    // not in this set and stays zero.
    stx->stx_mask = STATX_BASIC_STATS;
    stx->stx_mode = static_cast<std::uint16_t>(st.st_mode);
    stx->stx_nlink = static_cast<std::uint32_t>(st.st_nlink);
    stx->stx_blksize = static_cast<std::uint32_t>(st.st_blksize);
    stx->stx_size = static_cast<std::uint64_t>(st.st_size);
    // Undoes the packing done in fill: makedev(89, 1) splits back into 89 and 1.
    stx->stx_rdev_major = major(st.st_rdev);
    stx->stx_rdev_minor = minor(st.st_rdev);
    stx->stx_dev_major = major(st.st_dev);
    stx->stx_dev_minor = minor(st.st_dev);
    // fill gives all three times the same second, so one of them serves for all.
    stx->stx_atime.tv_sec = stx->stx_mtime.tv_sec = stx->stx_ctime.tv_sec = st.st_mtim.tv_sec;
    return 0;
}

namespace {

// -2: not a fake path. Existence decides; the fake files are open to all.
int pathAccess(const char* path) {
    if (path == nullptr)
        return -2;
    const PathInfo info = describePath(path);
    if (info.type == PathInfo::Type::NotOurs)
        return -2;
    // The mode is not passed in, so even X_OK succeeds on a file reported as 0644.
    return info.type == PathInfo::Type::Missing ? failWith(ENOENT) : 0;
}

}  // namespace

// noexcept matches the C library's own declaration, which C++ requires of a redeclaration.
NAVLETSIM_INTERPOSE int access(const char* path, int mode) noexcept {
    if (const int rc = pathAccess(path); rc != -2)
        return rc;
    NAVLETSIM_NEXT(access, int (*)(const char*, int))
    return next_access(path, mode);
}

NAVLETSIM_INTERPOSE int euidaccess(const char* path, int mode) noexcept {
    if (const int rc = pathAccess(path); rc != -2)
        return rc;
    NAVLETSIM_NEXT(euidaccess, int (*)(const char*, int))
    return next_euidaccess(path, mode);
}

// Another name for euidaccess; real paths therefore reach the next euidaccess, not the next
// eaccess.
NAVLETSIM_INTERPOSE int eaccess(const char* path, int mode) noexcept {
    return euidaccess(path, mode);
}

// mode and flags matter only to the next definition; a fake path is answered without them.
NAVLETSIM_INTERPOSE int faccessat(int dirfd, const char* path, int mode, int flags) noexcept {
    if (absoluteOrCwd(dirfd, path)) {
        if (const int rc = pathAccess(path); rc != -2)
            return rc;
    }
    NAVLETSIM_NEXT(faccessat, int (*)(int, const char*, int, int))
    return next_faccessat(dirfd, path, mode, flags);
}
