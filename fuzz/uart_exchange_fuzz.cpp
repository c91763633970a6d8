// SPDX-License-Identifier: MIT
// The UART frame exchange against arbitrary bytes from the chip's side.
//
// Input: byte 0 chooses the exchange (bit 0: write or read), byte 1 the
// register, byte 2 the length n; for a write the next n bytes are its data;
// everything after that is what the "chip" has already sent when the exchange
// starts. The library end of a socket pair runs the exchange with a zero
// time-out, so only bytes already queued count and nothing can hang.
//
// Checked for every input: the request on the line is exactly the frame for
// the exchange; success only for a well-formed answer (BB n + n bytes for a
// read, EE 01 for a write), with the read data delivered unchanged; the
// exchange never consumes bytes beyond its frame, and a read answer with the
// wrong header is abandoned after its two header bytes.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bus/uart_protocol.hpp"

namespace {

[[noreturn]] void failCheck(const char* what) {
    (void)::write(2, what, std::strlen(what));
    (void)::write(2, "\n", 1);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok)
        failCheck(what);
}

struct SocketPair {
    int host = -1;  // the library's end
    int chip = -1;  // the end holding the fuzz input
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            failCheck("socketpair");
        host = fds[0];
        chip = fds[1];
    }
    ~SocketPair() {
        ::close(host);
        ::close(chip);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
};

std::size_t queued(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0)
        failCheck("FIONREAD");
    return static_cast<std::size_t>(n);
}

std::vector<std::uint8_t> drain(int fd) {
    std::vector<std::uint8_t> out(queued(fd));
    if (!out.empty() && ::read(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
        failCheck("short read of the request");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace uart = navletlib::uart;
    if (size < 3)
        return 0;
    const bool isWrite = (data[0] & 1) != 0;
    const std::uint8_t r = data[1];
    const std::uint8_t n = data[2];
    data += 3;
    size -= 3;

    std::vector<std::uint8_t> payload;
    if (isWrite) {
        const std::size_t take = std::min<std::size_t>(n, size);
        payload.assign(data, data + take);
        payload.resize(n, 0);
        data += take;
        size -= take;
    }
    const std::vector<std::uint8_t> answer(data, data + size);

    SocketPair line;
    if (!answer.empty() &&
        ::write(line.chip, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        return 0;  // larger than the socket buffer: not a useful input

    // Exactly n bytes on the heap, so that any write past them is caught.
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[n ? n : 1]);
    std::memset(buf.get(), 0x5A, n ? n : 1);

    bool ok = false;
    if (isWrite) {
        ok = uart::writeExchange(line.host, 0, r, payload.data(), n);
    } else {
        ok = uart::readExchange(line.host, 0, r, buf.get(), n);
    }
    const std::size_t consumed = answer.size() - queued(line.host);
    const std::vector<std::uint8_t> request = drain(line.chip);

    if (isWrite) {
        if (n > uart::MAX_WRITE_DATA) {
            check(!ok && request.empty() && consumed == 0,
                  "oversized write must fail before sending");
            return 0;
        }
        std::vector<std::uint8_t> expected{0xAA, 0x00, r, n};
        expected.insert(expected.end(), payload.begin(), payload.end());
        check(request == expected, "write request frame");
        const bool wellFormed = answer.size() >= 2 && answer[0] == 0xEE && answer[1] == 0x01;
        check(ok == wellFormed, "write succeeds exactly on EE 01");
        check(consumed == std::min<std::size_t>(2, answer.size()),
              "write consumes its 2-byte answer only");
        return 0;
    }

    const std::vector<std::uint8_t> expected{0xAA, 0x01, r, n};
    check(request == expected, "read request frame");
    const bool headerOk = answer.size() >= 2 && answer[0] == 0xBB && answer[1] == n;
    const bool wellFormed = headerOk && answer.size() >= 2u + n;
    check(ok == wellFormed, "read succeeds exactly on BB n and n bytes");
    if (ok) {
        check(std::equal(buf.get(), buf.get() + n, answer.begin() + 2),
              "read data delivered unchanged");
        check(consumed == 2u + n, "read consumes exactly its frame");
    } else if (!headerOk) {
        check(consumed == std::min<std::size_t>(2, answer.size()),
              "bad header: only the header is consumed");
    } else {
        check(consumed == answer.size(), "short data: everything queued belongs to the frame");
    }
    return 0;
}
