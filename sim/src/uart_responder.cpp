// SPDX-License-Identifier: MIT
#include "navletsim/uart_responder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace navletsim {

namespace {
// Plays the chip's end of a serial line on a pseudo-terminal: a thread reads the host's bytes from
// the master, cuts them into frames, passes these to the VirtualChip and sends back paced or
// deliberately faulty answers. Bytes go from run() through takeFrames() and handleFrame() to
// handleWrite() or handleRead(), then to deliver() and sendRaw(). m_ guards the counters and
// recordings; sendMutex_ keeps the bytes of one sendRaw() call together and is taken before m_
// where both are held. The eventfd wake_ ends the thread's waits, and stop() joins the thread
// before the descriptors are closed.
constexpr std::uint8_t START = 0xAA;
constexpr std::uint8_t CMD_WRITE = 0x00;
constexpr std::uint8_t CMD_READ = 0x01;
constexpr std::uint8_t ACK = 0xEE;
constexpr std::uint8_t READ_RESPONSE = 0xBB;
constexpr std::uint8_t WRITE_SUCCESS = 0x01;
constexpr std::uint8_t WRITE_FAIL = 0x03;
constexpr std::uint8_t INVALID_ADDRESS = 0x04;
constexpr std::uint8_t WRITE_DISABLED = 0x05;
constexpr std::uint8_t WRONG_START_BYTE = 0x06;
constexpr std::uint8_t BUS_OVER_RUN = 0x07;
constexpr std::uint8_t MAX_LENGTH_ERROR = 0x08;
constexpr std::uint8_t MIN_LENGTH_ERROR = 0x09;
constexpr std::uint8_t CHAR_TIMEOUT = 0x0A;
constexpr std::size_t MAX_LENGTH = 128;
// Start byte, command, register and length. A read request is just these four bytes; a write
// carries its data after them.
constexpr std::size_t HEADER_LEN = 4;

// The terminal speed of a line rate; B0 when termios has none for it.
speed_t speedOf(unsigned baud) noexcept {
    static constexpr std::pair<unsigned, speed_t> speeds[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& [rate, speed] : speeds) {
        if (rate == baud)
            return speed;
    }
    return B0;
}

// Raw: bytes pass unchanged both ways, and nothing is echoed back to the chip.
bool isRaw(const termios& t) noexcept {
    return (t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) == 0 &&
           (t.c_oflag & OPOST) == 0 &&
           (t.c_iflag & (IXON | IXOFF | ISTRIP | INLCR | IGNCR | ICRNL | PARMRK)) == 0;
}

bool is8N1(const termios& t) noexcept {
    return (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & (PARENB | CSTOPB)) == 0;
}

// Reads errno, so it must be called straight after the failed call, before anything else can
// overwrite it.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Setting the descriptor to -1 makes a second call harmless; without it, a number the system has
// since given to another file could be closed.
void closeFd(int& fd) noexcept {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
}  // namespace

UartResponder::UartResponder(std::shared_ptr<VirtualChip> chip, UartOptions options)
    : chip_(std::move(chip)),
      options_(options),
      received_(options.recordBytes),
      sent_(options.recordBytes),
      lineLog_(options.lineLogEntries) {
    try {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0)
            fail("posix_openpt");
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            fail("grantpt/unlockpt");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0)
            fail("ptsname_r");
        slavePath_ = name;
        // Holding the slave open keeps the master from reporting a hang-up whenever the host
        // closes its end. lineMatches() and pendingToHost() also query the line through it.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0)
            fail("open pty slave");
        // With a non-blocking master, a full line makes write() return EAGAIN, and sendRaw() can
        // then wait in poll(), where wake_ is able to interrupt it.
        const int flags = ::fcntl(master_, F_GETFL);
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
            fail("fcntl");
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0)
            fail("eventfd");
        // Started last, because run() uses the master and wake_ at once.
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so what has been opened so
        // far is closed here.
        closeFd(wake_);
        closeFd(slave_);
        closeFd(master_);
        throw;
    }
}

UartResponder::~UartResponder() {
    stop();
    closeFd(wake_);
    closeFd(slave_);
    closeFd(master_);
}

// Nothing reads wake_ back, so it stays readable after the first stop: later waits in pause() and
// sendRaw() end at once. A repeated call finds the thread no longer joinable and does nothing.
void UartResponder::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
}

// The thread is joined first, so it can't use a descriptor that is being closed. Both mutexes are
// then needed: sendRaw() uses master_ under sendMutex_, and pendingToHost() uses slave_ under m_.
void UartResponder::unplug() {
    stop();
    std::lock_guard send(sendMutex_);
    std::lock_guard lock(m_);
    unplugged_ = true;
    closeFd(slave_);
    closeFd(master_);
}

std::vector<std::uint8_t> UartResponder::receivedBytes() const {
    std::lock_guard lock(m_);
    return received_.toVector();
}

std::vector<std::uint8_t> UartResponder::sentBytes() const {
    std::lock_guard lock(m_);
    return sent_.toVector();
}

void UartResponder::clearRecorded() {
    std::lock_guard lock(m_);
    received_.clear();
    sent_.clear();
}

std::size_t UartResponder::frames() const {
    std::lock_guard lock(m_);
    return frames_;
}

std::size_t UartResponder::strayBytes() const {
    std::lock_guard lock(m_);
    return stray_;
}

std::size_t UartResponder::unheardBytes() const {
    std::lock_guard lock(m_);
    return unheard_;
}

std::size_t UartResponder::charTimeouts() const {
    std::lock_guard lock(m_);
    return charTimeouts_;
}

std::vector<LineEvent> UartResponder::takeLineLog() {
    std::lock_guard lock(m_);
    return lineLog_.take();
}

std::size_t UartResponder::lineLogDropped() const {
    std::lock_guard lock(m_);
    return lineLog_.dropped();
}

// Called with m_ held.
void UartResponder::note(LineEvent::Kind kind, LineEvent::Unused why, const std::uint8_t* data,
                         std::size_t len) {
    // A capacity of 0 turns the line log off before the clock is read or bytes are gathered. The
    // length test lets callers pass an empty buffer without leaving an empty entry.
    if (lineLog_.capacity() == 0 || len == 0)
        return;
    lineLog_.push({std::chrono::steady_clock::now(), kind, why, {data, data + len}});
}

// The settings belong to the terminal, so the responder's own descriptor of
// the host's end shows what the host set.
bool UartResponder::lineMatches() const {
    termios t{};
    if (::tcgetattr(slave_, &t) != 0 || !isRaw(t) || !is8N1(t))
        return false;
    const speed_t speed = speedOf(options_.baud);
    if (speed == B0)
        return true;  // unpaced, or a rate termios cannot express
    // An input speed of B0 means "same as the output speed" in termios, so it counts as a match
    // once the output speed fits.
    const speed_t in = ::cfgetispeed(&t);
    return ::cfgetospeed(&t) == speed && (in == speed || in == B0);
}

void UartResponder::inject(const std::vector<std::uint8_t>& bytes) {
    {
        // m_ is released before sendRaw(), which takes sendMutex_ and then m_; keeping it here
        // would reverse the lock order used by unplug().
        std::lock_guard lock(m_);
        note(LineEvent::Kind::Injected, LineEvent::Unused::None, bytes.data(), bytes.size());
    }
    sendRaw(bytes.data(), bytes.size());
}

std::size_t UartResponder::pendingToHost() const {
    std::lock_guard lock(m_);
    int n = 0;
    // Asked at the slave, FIONREAD gives the bytes the host has yet to read. After unplug() the
    // answer is 0.
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &n) != 0)
        return 0;
    return static_cast<std::size_t>(n);
}

// Waits for d unless the responder is being stopped; false when stopping.
// The wait is kept to the nanosecond (ppoll), not rounded up to whole
// milliseconds: at 115200 baud a paced exchange lasts about 4.4 ms.
bool UartResponder::pause(std::chrono::nanoseconds d) {
    // The end time is fixed once, so a wait cut short by a signal resumes with only the remainder.
    // A time already past returns true without looking at wake_.
    const auto until = std::chrono::steady_clock::now() + d;
    for (;;) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return true;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // Split because ppoll() rejects a nanosecond field of a billion or more: 1.5 s becomes 1 s
        // and 500,000,000 ns.
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                               static_cast<long>(ns % 1'000'000'000)};
        pollfd p{wake_, POLLIN, 0};
        if (::ppoll(&p, 1, &timeout, nullptr) > 0)
            return false;
    }
}

// Returns true only when the whole buffer has been accepted. It gives up when the line is
// unplugged, on a write error, or when it would have to wait while the responder is stopping.
bool UartResponder::sendRaw(const std::uint8_t* data, std::size_t len) {
    std::lock_guard send(sendMutex_);
    std::size_t done = 0;
    while (done < len) {
        if (master_ < 0)
            return false;
        const ssize_t n = ::write(master_, data + done, len - done);
        if (n > 0) {
            std::lock_guard lock(m_);
            // Only the bytes the terminal accepted are recorded, so after a partial write the
            // recording matches what went out.
            sent_.append(data + done, data + done + n);
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // The line is full until the host reads. The write is tried again when there is room or
        // after 100 ms at the latest.
        pollfd p[2] = {{master_, POLLOUT, 0}, {wake_, POLLIN, 0}};
        if (::poll(p, 2, 100) > 0 && (p[1].revents & POLLIN))
            return false;
    }
    return true;
}

void UartResponder::deliver(std::vector<std::uint8_t> answer, const Reply& reply,
                            std::size_t requestLen) {
    if (options_.baud > 0) {
        // The line time runs from the request's arrival, so that the time
        // spent here answering it is not added on top, but not before the
        // answer ahead of it is out: requests that arrived together are
        // answered one line time after the other.
        const auto bytes = requestLen + answer.size();
        // Each byte takes ten bits on the wire, counting its start and stop bits. A read of 6
        // bytes needs 4 for the request and 8 for the answer: 12 bytes, 120 bits, about 1.04 ms at
        // 115200 baud.
        const auto due = std::max(arrived_, lineFree_) +
                         std::chrono::nanoseconds(bytes * 10ULL * 1'000'000'000ULL / options_.baud);
        lineFree_ = due;
        if (!pause(due - std::chrono::steady_clock::now()))
            return;
    }
    // The fallback kind only fills the variable, since each test below also asks for reply.fault.
    // The delay and the junk bytes added from here on are not part of the line time computed
    // above.
    const FaultKind kind = reply.fault ? reply.fault->kind : FaultKind::Fail;
    if (reply.fault && kind == FaultKind::Late && !pause(reply.fault->delay))
        return;
    if (reply.fault && kind == FaultKind::Garbage) {
        const auto& junk = reply.fault->garbage;
        if (junk.empty())
            answer.insert(answer.begin(), {0x55, 0x00, 0xFF});
        else
            answer.insert(answer.begin(), junk.begin(), junk.end());
    }
    {
        // Logged once the waits are over and before sending, so a trickled answer is one entry
        // although its bytes leave singly.
        std::lock_guard lock(m_);
        note(LineEvent::Kind::Answer, LineEvent::Unused::None, answer.data(), answer.size());
    }
    if (reply.fault && kind == FaultKind::Trickle) {
        // The delay falls between bytes, not before the first: 3 bytes with a 2 ms delay take two
        // pauses, 4 ms in all.
        for (std::size_t i = 0; i < answer.size(); ++i) {
            if (i > 0 && !pause(reply.fault->delay))
                return;
            if (!sendRaw(&answer[i], 1))
                return;
        }
        return;
    }
    sendRaw(answer.data(), answer.size());
}

void UartResponder::handleFrame(const std::vector<std::uint8_t>& frame) {
    {
        std::lock_guard lock(m_);
        ++frames_;
    }
    const std::uint8_t n = frame[3];
    // The length is checked before the command, so a bad one never reaches the chip: 0 and 129 are
    // both answered with an error. It also guarantees handleRead() at least one byte, which its
    // shortened answers rely on.
    if (n == 0 || n > MAX_LENGTH) {
        deliver({ACK, n == 0 ? MIN_LENGTH_ERROR : MAX_LENGTH_ERROR}, Reply{}, frame.size());
    } else if (frame[1] == CMD_WRITE) {
        handleWrite(frame);
    } else {
        handleRead(frame);
    }
}

void UartResponder::handleWrite(const std::vector<std::uint8_t>& frame) {
    const Reply reply = chip_->write(Bus::UART, frame[2], frame.data() + HEADER_LEN, frame[3]);
    // Silence, not an error code: the host sees no answer at all.
    if (reply.status == Reply::Status::NotAnswering)
        return;
    std::vector<std::uint8_t> answer{ACK, WRITE_SUCCESS};
    if (reply.status == Reply::Status::Fault) {
        switch (reply.fault->kind) {
            case FaultKind::Silence:
                return;
            case FaultKind::Truncated:
                answer = {ACK};
                break;
            default:
                // A fault status of 0 means none was given, and the general write failure is sent
                // instead.
                answer = {ACK, reply.fault->status ? reply.fault->status : WRITE_FAIL};
                break;
        }
    } else if (reply.refused != Refusal::None) {
        answer = {ACK, reply.refused == Refusal::ReadOnly ? WRITE_DISABLED : INVALID_ADDRESS};
    }
    deliver(std::move(answer), reply, frame.size());
}

void UartResponder::handleRead(const std::vector<std::uint8_t>& frame) {
    const std::uint8_t n = frame[3];
    std::vector<std::uint8_t> data(n);
    const Reply reply = chip_->read(Bus::UART, frame[2], data.data(), n);
    if (reply.status == Reply::Status::NotAnswering)
        return;
    std::vector<std::uint8_t> answer{READ_RESPONSE, n};
    if (reply.status == Reply::Status::Fault) {
        switch (reply.fault->kind) {
            case FaultKind::Silence:
                return;
            // For n = 6 the header promises 6 bytes and 3 follow; for n = 1 the header goes out
            // alone.
            case FaultKind::Truncated:
                // The right header, then the data breaks off half way.
                answer.insert(answer.end(), data.begin(), data.begin() + n / 2);
                break;
            case FaultKind::WrongLength:
                // Header and data agree with each other but not with the request: for n = 6 the
                // header says 5 and 5 bytes follow. The host can notice only by comparing with
                // what it asked for.
                answer = {READ_RESPONSE, static_cast<std::uint8_t>(n - 1)};
                answer.insert(answer.end(), data.begin(), data.end() - 1);
                break;
            default:
                answer = {ACK, reply.fault->status ? reply.fault->status : BUS_OVER_RUN};
                break;
        }
    } else {
        answer.insert(answer.end(), data.begin(), data.end());
    }
    deliver(std::move(answer), reply, frame.size());
}

// Drops the bytes in front of the next start byte and answers them once;
// false when there were none.
bool UartResponder::dropStrayRun(std::vector<std::uint8_t>& pending) {
    // Without a start byte the search ends at the end of the buffer, so everything pending is
    // dropped as one run.
    const auto start = std::find(pending.begin(), pending.end(), START);
    const auto skip = static_cast<std::size_t>(start - pending.begin());
    if (skip == 0)
        return false;
    {
        std::lock_guard lock(m_);
        stray_ += skip;
        note(LineEvent::Kind::Unused, LineEvent::Unused::Stray, pending.data(), skip);
    }
    pending.erase(pending.begin(), start);
    // Called with m_ released, because deliver() takes it again. The dropped bytes count as the
    // request in the line time.
    deliver({ACK, WRONG_START_BYTE}, Reply{}, skip);
    return true;
}

// Answers every complete frame in `pending` and leaves the rest there.
void UartResponder::takeFrames(std::vector<std::uint8_t>& pending) {
    // Each pass either removes bytes from the front or returns, so the loop ends. What is left is
    // empty or begins with a start byte.
    for (;;) {
        dropStrayRun(pending);
        if (pending.size() < HEADER_LEN)
            return;
        const std::uint8_t cmd = pending[1];
        // Only the start byte goes, since a real frame may begin right behind it. In AA AA 01 00
        // 06 the first AA is dropped without an answer and the rest is a read of 6 bytes.
        if (cmd != CMD_WRITE && cmd != CMD_READ) {
            // Not a frame after all: the start byte is a stray one.
            std::lock_guard lock(m_);
            note(LineEvent::Kind::Unused, LineEvent::Unused::Stray, pending.data(), 1);
            pending.erase(pending.begin());
            ++stray_;
            continue;
        }
        // A write with length 2 is 6 bytes long. An oversized length is still waited for and
        // removed whole, so its data is not mistaken for new frames.
        const std::size_t len = cmd == CMD_WRITE ? HEADER_LEN + pending[3] : HEADER_LEN;
        if (pending.size() < len)
            return;
        const std::vector<std::uint8_t> frame(pending.begin(),
                                              pending.begin() + static_cast<std::ptrdiff_t>(len));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(len));
        handleFrame(frame);
    }
}

void UartResponder::run() {
    // Paced waits end on time: no timer slack (50 us by default) on this thread.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<std::uint8_t> pending;
    auto lastByte = std::chrono::steady_clock::now();
    for (;;) {
        int timeout = -1;
        if (!pending.empty()) {
            // Rounded up, because poll() counts whole milliseconds and 0.4 ms cut to 0 would time
            // out early. The floor of 0 matters too: a negative timeout would wait forever, which
            // is wanted only when nothing is pending.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                lastByte + options_.charTimeout - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int r = ::poll(p, 2, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        // Stopping is checked before the input, so bytes still unread at that moment are left
        // unanswered.
        if (r < 0 || (p[1].revents & POLLIN))
            return;
        if (r == 0) {
            // An incomplete frame timed out.
            const std::uint8_t answer[2] = {ACK, CHAR_TIMEOUT};
            {
                std::lock_guard lock(m_);
                ++charTimeouts_;
                note(LineEvent::Kind::Unused, LineEvent::Unused::Incomplete, pending.data(),
                     pending.size());
                note(LineEvent::Kind::Answer, LineEvent::Unused::None, answer, 2);
            }
            pending.clear();
            // Sent directly, not through deliver(), so this answer is neither paced nor subject to
            // a fault.
            sendRaw(answer, 2);
            continue;
        }
        if (!(p[0].revents & POLLIN)) {
            // Hang-up without data: cannot happen while we hold the slave,
            // but never spin on it.
            if (!pause(std::chrono::milliseconds(10)))
                return;
            continue;
        }
        std::uint8_t buf[512];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (!pause(std::chrono::milliseconds(10)))
                return;
            continue;
        }
        lastByte = std::chrono::steady_clock::now();
        const bool heard = !options_.checkLine || lineMatches();
        {
            std::lock_guard lock(m_);
            received_.append(buf, buf + n);
            // With the wrong line settings the bytes are recorded but never parsed or answered. A
            // frame begun earlier is given up with them, as its remainder can no longer arrive
            // intact.
            if (!heard) {
                unheard_ += static_cast<std::size_t>(n);
                note(LineEvent::Kind::Unused, LineEvent::Unused::Incomplete, pending.data(),
                     pending.size());
                note(LineEvent::Kind::Unused, LineEvent::Unused::Unheard, buf,
                     static_cast<std::size_t>(n));
            }
        }
        if (!heard) {
            pending.clear();
            continue;
        }
        // All frames completed by this read share one arrival time; lineFree_ in deliver() then
        // spaces their answers.
        arrived_ = lastByte;
        pending.insert(pending.end(), buf, buf + n);
        takeFrames(pending);
    }
}

}  // namespace navletsim
