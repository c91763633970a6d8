// SPDX-License-Identifier: MIT
// A small HTTP/1.1 server for navlet view: a few fixed resources and one
// stream of Server-Sent Events, served from one thread with poll(). It only
// reads: GET and HEAD; every response but the event stream closes its
// connection. A request that is malformed (400), names a host other than
// this server (421, against DNS rebinding), asks for an unknown path (404)
// or another method (405) or whose header exceeds a limit (431) gets its
// status and goes. A connection that sends nothing for a moment is closed;
// when all places are taken, a newcomer takes the place of the oldest
// connection still without a request, and the event streams never take
// all places, so that the page itself can always be loaded. None of this
// disturbs the clients of the event stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace navlet::cli {

/// A descriptor with one owner, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class EventServer {
public:
    struct Resource {
        std::string_view path;  ///< "/", "/view.js", ...
        std::string_view type;  ///< its Content-Type
        std::string_view body;
    };

    /// Largest request header (request line and fields) accepted, in bytes.
    static constexpr std::size_t kMaxHeader = 8192;
    /// Output an event client may fall behind by before it is dropped.
    static constexpr std::size_t kMaxBacklog = 1 << 20;

    /// Serves `resources` and the event stream at `eventsPath`, to at most
    /// `maxClients` connections at a time, of which at most `maxStreams`
    /// event streams (fewer than `maxClients`).
    EventServer(std::vector<Resource> resources, std::string eventsPath, std::size_t maxClients,
                std::size_t maxStreams);

    /// Listens on `address` (a numeric IPv4 or IPv6 address) and `port` (0:
    /// any free one). The reason on failure, empty on success.
    std::string listen(const std::string& address, std::uint16_t port);
    /// The port listened on.
    std::uint16_t port() const noexcept { return port_; }
    /// Whether only this machine can connect (a loopback address).
    bool loopbackOnly() const noexcept { return loopback_; }
    /// "http://127.0.0.1:8055/", with brackets around an IPv6 address.
    std::string url() const;

    /// Waits up to `timeout` for traffic on the connections and on `wakeFd`
    /// (readable: returns early; -1 for none), and serves what came.
    void serve(std::chrono::milliseconds timeout, int wakeFd = -1);
    /// Sends `data` as one event (a "data:" line) to every event client.
    void publish(std::string_view data);
    /// Connections of the event stream.
    std::size_t eventClients() const noexcept;

private:
    struct Client {
        enum class State { Reading, Streaming, Closing };
        UniqueFd fd;
        State state = State::Reading;
        std::string in;
        std::string out;
        std::chrono::steady_clock::time_point deadline;
        std::string localHost;  ///< the address the client reached, as a Host names it
    };

    void accept();
    void receive(Client& c);
    void respond(Client& c);
    void reply(Client& c, int status, std::string_view reason, std::string_view extraHeaders = {});
    /// Whether `authority` (host and optional port) names this server.
    bool ownAuthority(const Client& c, std::string_view authority) const;
    void flush(Client& c);

    std::vector<Resource> resources_;
    std::string eventsPath_;
    std::size_t maxClients_;
    std::size_t maxStreams_;
    UniqueFd listener_;
    /// Out of descriptors: accepting waits until then.
    std::chrono::steady_clock::time_point acceptPausedUntil_{};
    std::uint16_t port_ = 0;
    bool loopback_ = true;
    std::string host_;       ///< the host the printed URL names
    std::string boundHost_;  ///< the listening address, as a Host names it
    std::vector<Client> clients_;
};

}  // namespace navlet::cli
