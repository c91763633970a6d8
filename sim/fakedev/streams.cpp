// SPDX-License-Identifier: MIT
// C streams on fake files: fopen of a fake path, and fdopen of a fake
// descriptor. The C library's own stream calls bypass the interposed read,
// write and close, so such a stream is a cookie stream whose functions call
// them; its descriptor number is set on it, so that fileno (and the C++
// file streams built on it) reach the same fake file.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fakedev_internal.hpp"

#define NAVLETSIM_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

using namespace navletsim::fakedev::detail;

// open(2) flags for an fopen mode; -1 when the mode is not one.
int modeFlags(const char* mode) {
    if (mode == nullptr)
        return -1;
    int flags = 0;
    switch (mode[0]) {
        case 'r':
            flags = O_RDONLY;
            break;
        case 'w':
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = O_WRONLY | O_CREAT | O_APPEND;
            break;
        default:
            return -1;
    }
    for (const char* p = mode + 1; *p != '\0' && *p != ','; ++p) {
        if (*p == '+')
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (*p == 'e')
            flags |= O_CLOEXEC;
        else if (*p == 'x')
            flags |= O_EXCL;
    }
    return flags;
}

ssize_t cookieRead(void* cookie, char* buf, size_t n) {
    return ::read(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, n);
}
ssize_t cookieWrite(void* cookie, const char* buf, size_t n) {
    return ::write(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, n);
}
int cookieSeek(void* cookie, off64_t* offset, int whence) {
    const off_t at = ::lseek(static_cast<int>(reinterpret_cast<intptr_t>(cookie)),
                             static_cast<off_t>(*offset), whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}
int cookieClose(void* cookie) {
    return ::close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

// A stream over the fake descriptor `fd`, or null.
FILE* fakeStream(int fd, const char* mode) {
    const cookie_io_functions_t io{cookieRead, cookieWrite, cookieSeek, cookieClose};
    FILE* stream = ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), mode, io);
    if (stream != nullptr)
        stream->_fileno = fd;
    return stream;
}

using FopenFn = FILE* (*)(const char*, const char*);

FILE* fopenImpl(const char* path, const char* mode, const char* nextName) {
    const int flags = modeFlags(mode);
    if (flags >= 0) {
        const int fd = fakeOpen(path, flags);
        if (fd == -1)
            return nullptr;
        if (fd >= 0) {
            FILE* stream = fakeStream(fd, mode);
            if (stream == nullptr) {
                const int e = errno;
                ::close(fd);
                errno = e;
            }
            return stream;
        }
    }
    const auto next = reinterpret_cast<FopenFn>(::dlsym(RTLD_NEXT, nextName));
    if (next == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    FILE* stream = next(path, mode);
    // A descriptor the system just handed out cannot be a fake one.
    if (stream != nullptr && isFake(::fileno(stream)))
        forget(::fileno(stream));
    return stream;
}

}  // namespace

NAVLETSIM_INTERPOSE FILE* fopen(const char* path, const char* mode) {
    return fopenImpl(path, mode, "fopen");
}

NAVLETSIM_INTERPOSE FILE* fopen64(const char* path, const char* mode) {
    return fopenImpl(path, mode, "fopen64");
}

NAVLETSIM_INTERPOSE FILE* fdopen(int fd, const char* mode) noexcept {
    if (isFake(fd) && modeFlags(mode) >= 0)
        return fakeStream(fd, mode);
    static const auto next =
        reinterpret_cast<FILE* (*)(int, const char*)>(::dlsym(RTLD_NEXT, "fdopen"));
    return next(fd, mode);
}
