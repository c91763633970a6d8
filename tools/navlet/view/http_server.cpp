// SPDX-License-Identifier: MIT
#include "http_server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;

/// How long a new connection may stay silent before it is closed.
constexpr auto kIdleTime = std::chrono::seconds(2);
/// How long a connection may take to send its request header.
constexpr auto kRequestTime = std::chrono::seconds(10);
/// How long accepting waits when the process is out of descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(200);

/// Sent with every response: the page loads only its own files, is never
/// framed, never sniffed into another type, and sends no referrer away.
constexpr std::string_view kSecurityHeaders =
    "Content-Security-Policy: default-src 'self'; img-src 'self' data:; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n";
/// How long a closing connection is drained before it is dropped.
constexpr auto kLingerTime = std::chrono::seconds(2);

// Method names are case-sensitive: "get" fails here and is answered 400, while "POST" passes and
// gets 405 further on.
bool isToken(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Spaces, control characters, DEL and bytes from 0x80 up are refused. So is an empty string, which
// lets respond() call target.front() without a check of its own.
bool isVisible(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F;
    });
}

bool loopbackAddress(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return true;
        // A mapped address keeps its IPv4 part in the last four bytes, so byte 12 is the first
        // octet.
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

/// A numeric address as the host part of a Host field names it:
/// "127.0.0.1", "[::1]"; an IPv4 address mapped into IPv6 as IPv4.
std::string hostText(const sockaddr* sa) {
    char text[INET6_ADDRSTRLEN] = "";
    if (sa->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text,
                    sizeof text);
        return text;
    }
    if (sa->sa_family != AF_INET6)
        return {};
    const auto& in6 = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) {
        ::inet_ntop(AF_INET, &in6.s6_addr[12], text, sizeof text);
        return text;
    }
    ::inet_ntop(AF_INET6, &in6, text, sizeof text);
    return std::string("[") + text + "]";
}

// Changes ASCII letters only, whatever the locale; header names and host names are compared
// through it.
std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool wildcardAddress(const sockaddr* sa) {
    if (sa->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr == htonl(INADDR_ANY);
    if (sa->sa_family == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
    return false;
}

}  // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Closes the descriptor held so far before taking the other. Assigning an empty UniqueFd is how
// the server drops a client: the socket closes here, and the erase_if in serve() or publish()
// later removes the record.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// Streams are held to at least one below the client limit, so that long-lived readers cannot take
// every place: 8 clients and 8 streams allow 7 streams.
EventServer::EventServer(std::vector<Resource> resources, std::string eventsPath,
                         std::size_t maxClients, std::size_t maxStreams)
    : resources_(std::move(resources)),
      eventsPath_(std::move(eventsPath)),
      maxClients_(maxClients),
      maxStreams_(std::min(maxStreams, maxClients - 1)) {}

// Returns the reason on failure and an empty string on success. The members are set only after
// bind and listen have succeeded, and `listener_` comes last.
std::string EventServer::listen(const std::string& address, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only, so no name lookup can block or choose an address the user did not type.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
        return std::string("not a numeric IP address (") + ::gai_strerror(rc) + ")";
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);

    UniqueFd fd(::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         found->ai_protocol));
    // The returned string is built before `fd` and `owner` are destroyed, so their clean-up cannot
    // change the errno it describes.
    if (!fd)
        return std::strerror(errno);
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), found->ai_addr, found->ai_addrlen) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0)
        return std::strerror(errno);

    // Read back from the socket because port 0 lets the system choose; url() needs the real
    // number.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    const auto* sa = reinterpret_cast<const sockaddr*>(&bound);
    port_ = ntohs(sa->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port
                                            : reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
    loopback_ = loopbackAddress(sa);
    boundHost_ = hostText(sa);
    if (wildcardAddress(sa)) {
        std::array<char, 256> name{};
        host_ = ::gethostname(name.data(), name.size() - 1) == 0 ? name.data() : address;
    } else {
        host_ = sa->sa_family == AF_INET6 ? "[" + address + "]" : address;
    }
    listener_ = std::move(fd);
    return {};
}

std::string EventServer::url() const {
    return "http://" + host_ + ":" + std::to_string(port_) + "/";
}

std::size_t EventServer::eventClients() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(clients_.begin(), clients_.end(),
                      [](const auto& c) { return c.state == Client::State::Streaming; }));
}

// One round of the event loop: poll, serve the known clients, remove the closed ones, then accept
// new ones. It returns after at most `timeout`, or earlier when a socket or `wakeFd` is ready.
// `wakeFd` is only watched, not read, so the caller has to empty it or the next poll returns at
// once.
void EventServer::serve(std::chrono::milliseconds timeout, int wakeFd) {
    std::vector<pollfd> fds;
    fds.reserve(clients_.size() + 2);
    // Out of descriptors, the listener stays readable: it is left out of
    // the poll for a while rather than spun on.
    const auto before = Clock::now();
    const bool accepting = before >= acceptPausedUntil_;
    // Shortens the wait so that accepting resumes on time. Rounding up matters: 0.4 ms left
    // becomes 1 ms, whereas 0 would make poll return immediately, over and over.
    if (!accepting) {
        timeout = std::min(
            timeout, std::chrono::ceil<std::chrono::milliseconds>(acceptPausedUntil_ - before));
    }
    // poll() ignores a negative descriptor and reports no events for it, so the slot stays and
    // clients still begin at index 2.
    fds.push_back({accepting ? listener_.get() : -1, POLLIN, 0});
    fds.push_back({wakeFd, POLLIN, 0});
    for (const auto& c : clients_) {
        // POLLOUT is asked for only with output waiting; an idle socket is nearly always writable
        // and would keep waking the loop.
        fds.push_back({c.fd.get(), static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    }
    // On an error such as EINTR the revents mean nothing, so the round is given up.
    if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) < 0)
        return;

    const auto now = Clock::now();
    // Clients accepted below are not in `fds`; only the first ones are.
    const std::size_t polled = clients_.size();
    // Nothing may be added to or erased from `clients_` in this loop, because client i belongs to
    // fds[i + 2]. Closed clients just lose their descriptor here and are erased afterwards.
    for (std::size_t i = 0; i < polled; ++i) {
        Client& c = clients_[i];
        const short revents = fds[i + 2].revents;
        if (revents & POLLOUT)
            flush(c);
        if (revents & (POLLIN | POLLHUP | POLLERR))
            receive(c);
        // Streams have no deadline. For the others it runs after the reads above, so a request
        // that arrived in this round is still considered. A partly sent header gets a 408, and a
        // closing client whose drain time is over is dropped.
        if (c.state != Client::State::Streaming && c.fd && now > c.deadline) {
            if (c.state == Client::State::Reading && c.in.empty())
                c.fd = UniqueFd();  // connected and never spoke
            else if (c.state == Client::State::Reading)
                reply(c, 408, "Request Timeout");
            else
                c.fd = UniqueFd();
        }
    }
    std::erase_if(clients_, [](const Client& c) { return !c.fd; });
    if (fds[0].revents & POLLIN)
        accept();
}

// Accepts until the non-blocking listener has nothing left or reports an error. It may erase from
// `clients_`, so no reference to a client may be held across the call.
void EventServer::accept() {
    for (;;) {
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
            return;
        }
        // Closing connections have had their answer and do not count against the limit.
        auto open = static_cast<std::size_t>(
            std::count_if(clients_.begin(), clients_.end(),
                          [](const Client& c) { return c.state != Client::State::Closing; }));
        Client c;
        c.fd = std::move(fd);
        c.deadline = Clock::now() + kIdleTime;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        // The local end of this connection is the address the client reached, which a listener
        // bound to a wildcard cannot know beforehand. ownAuthority() accepts it as a host name.
        if (::getsockname(c.fd.get(), reinterpret_cast<sockaddr*>(&local), &length) == 0)
            c.localHost = hostText(reinterpret_cast<const sockaddr*>(&local));
        if (open >= maxClients_) {
            // The oldest connection that has not asked for anything yet
            // makes room: idle sockets cannot lock the page out.
            const auto waiting =
                std::find_if(clients_.begin(), clients_.end(),
                             [](const Client& o) { return o.state == Client::State::Reading; });
            if (waiting != clients_.end()) {
                // New clients are appended, so the first one found in the Reading state is the
                // oldest.
                clients_.erase(waiting);
                --open;
            }
        }
        // Still full means that no client was waiting. The 503 puts the new connection in the
        // Closing state, outside `open`, hence the separate cap on the total: with a limit of 8,
        // no more are kept once 32 records exist.
        if (open >= maxClients_) {
            // A flood beyond that: no room even to say so.
            if (clients_.size() >= 4 * maxClients_)
                continue;
            reply(c, 503, "Service Unavailable", "Retry-After: 1\r\n");
        }
        clients_.push_back(std::move(c));
    }
}

// Reads until the socket is empty. End of file or a real error closes the client, whatever its
// state; for a stream or a closing connection that is how the client's departure is noticed.
void EventServer::receive(Client& c) {
    std::array<char, 4096> buf;
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buf.data(), buf.size(), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c.fd = UniqueFd();
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Only a request header is of interest; the rest is drained.
        if (c.state == Client::State::Reading) {
            // The first bytes replace the short idle limit with the longer one for a whole header.
            // Later pieces do not renew it, so a header sent byte by byte still has to finish in
            // that time.
            if (c.in.empty())
                c.deadline = Clock::now() + kRequestTime;
            c.in.append(buf.data(), static_cast<std::size_t>(n));
            respond(c);
        }
    }
}

// Called for each piece received, and returns without an answer until the blank line is there. The
// views below point into `c.in`, which reply() clears, so every reply() must be followed by a
// return. Each connection gets one answer; bytes after the header are not looked at.
void EventServer::respond(Client& c) {
    auto end = c.in.find("\r\n\r\n");
    if (end == std::string::npos)
        end = c.in.find("\n\n");
    // The limit holds for an unfinished header and for a complete one that arrived in a single
    // piece.
    if (end == std::string::npos ? c.in.size() > kMaxHeader : end > kMaxHeader) {
        reply(c, 431, "Request Header Fields Too Large");
        return;
    }
    if (end == std::string::npos)
        return;

    std::string_view header(c.in.data(), end);
    std::string_view line = header.substr(0, header.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // For "GET /a?x HTTP/1.1" the spaces are at 3 and 8, giving the target "/a?x". A further space
    // ends up in `version`, which then matches neither accepted value.
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) {
        reply(c, 400, "Bad Request");
        return;
    }
    const std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!isToken(method) || !isVisible(target) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        reply(c, 400, "Bad Request");
        return;
    }
    // The absolute form (http://host:port/path) names the host in the
    // target, which then counts instead of the Host field.
    std::optional<std::string_view> authority;
    constexpr std::string_view kScheme = "http://";
    if (lowerCase(target.substr(0, kScheme.size())) == kScheme) {
        const std::string_view rest = target.substr(kScheme.size());
        const auto end = rest.find_first_of("/?");
        authority = rest.substr(0, end);
        target = end == std::string_view::npos ? std::string_view("/") : rest.substr(end);
    }
    if (target.front() != '/' || (authority && authority->empty())) {
        reply(c, 400, "Bad Request");
        return;
    }
    // Every field line is NAME: VALUE; exactly one Host field in HTTP/1.1.
    int hosts = 0;
    std::string_view host;
    // `at` is the newline before the field. The header was cut in front of its blank line, so the
    // last field has no newline and runs to the end; a lone request line skips the loop.
    for (std::size_t at = header.find('\n'); at != std::string_view::npos;) {
        const auto next = header.find('\n', at + 1);
        std::string_view field = header.substr(
            at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        if (!field.empty() && field.back() == '\r')
            field.remove_suffix(1);
        const auto colon = field.find(':');
        // A space in the name covers both "Host : x" and a continuation line that begins with a
        // space, so neither can hide or alter a Host field.
        if (!field.empty() && (colon == std::string_view::npos || colon == 0 ||
                               field.substr(0, colon).find(' ') != std::string_view::npos)) {
            reply(c, 400, "Bad Request");
            return;
        }
        if (!field.empty() && lowerCase(field.substr(0, colon)) == "host") {
            ++hosts;
            host = trimmed(field.substr(colon + 1));
        }
        at = next;
    }
    if (hosts > 1 || (hosts == 0 && version == "HTTP/1.1")) {
        reply(c, 400, "Bad Request");
        return;
    }
    // Only requests meant for this server: a page of another name that
    // resolves to this address (DNS rebinding) is not answered.
    if (hosts == 1 || authority) {
        // `value_or` gives the target's authority precedence over the Host field.
        if (!ownAuthority(c, authority.value_or(host))) {
            reply(c, 421, "Misdirected Request");
            return;
        }
    }
    const bool head = method == "HEAD";
    if (method != "GET" && !head) {
        reply(c, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
        return;
    }
    // The query is ignored in the lookup: "/a.js?v=2" finds "/a.js".
    const std::string_view path = target.substr(0, target.find('?'));
    // Compared before the resources, so a resource with the same path would not be reached.
    if (path == eventsPath_) {
        // From here on `method`, `target` and `path` must not be used, since their text is gone;
        // `head` was worked out earlier for that reason.
        c.in.clear();
        if (!head && eventClients() >= maxStreams_) {
            // The rest is kept for the page and its files.
            reply(c, 503, "Service Unavailable", "Retry-After: 1\r\n");
            return;
        }
        // No Content-Length: the stream has no known end and finishes when the connection closes.
        c.out =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n" +
            std::string(kSecurityHeaders) + "Connection: close\r\n\r\n";
        if (head) {
            c.state = Client::State::Closing;
            c.deadline = Clock::now() + kLingerTime;
        } else {
            // Tells an EventSource to wait 1000 ms before it reconnects.
            c.out += "retry: 1000\n\n";
            c.state = Client::State::Streaming;
        }
        flush(c);
        return;
    }
    for (const auto& r : resources_) {
        if (r.path != path)
            continue;
        // HEAD gets the same headers as GET, with the length of the body it leaves out.
        c.out = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(r.type) +
                "\r\nContent-Length: " + std::to_string(r.body.size()) +
                "\r\nCache-Control: no-store\r\n" + std::string(kSecurityHeaders) +
                "Connection: close\r\n\r\n";
        if (!head)
            c.out += r.body;
        c.state = Client::State::Closing;
        c.deadline = Clock::now() + kLingerTime;
        c.in.clear();
        flush(c);
        return;
    }
    reply(c, 404, "Not Found");
}

// Answers with a short text and starts closing. For 404 the body is "404 Not Found" and a newline,
// 14 bytes. `extraHeaders` must be empty or whole lines ending in CRLF, as it is pasted between
// the others.
void EventServer::reply(Client& c, int status, std::string_view reason,
                        std::string_view extraHeaders) {
    const std::string body = std::to_string(status) + " " + std::string(reason) + "\n";
    c.out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n" + std::string(kSecurityHeaders) + std::string(extraHeaders) +
            "Connection: close\r\n\r\n" + body;
    // Empty input and the Closing state make receive() discard whatever else arrives. The state
    // has to be set before flush(), which shuts down the sending side only for a closing client.
    c.in.clear();
    c.state = Client::State::Closing;
    c.deadline = Clock::now() + kLingerTime;
    flush(c);
}

bool EventServer::ownAuthority(const Client& c, std::string_view authority) const {
    // host, host:port, [v6] or [v6]:port; the port is not compared (a
    // tunnel may forward another one here).
    std::string_view name = authority;
    std::string_view port;
    // The brackets stay part of the name: "[::1]:8080" splits into "[::1]" and ":8080", the form
    // hostText() produces. A colon inside them must not be taken for the start of the port.
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string_view::npos)
            return false;
        port = name.substr(close + 1);
        name = name.substr(0, close + 1);
    } else if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
        port = name.substr(colon);
        name = name.substr(0, colon);
    }
    // The colon is included in the size, so 2 to 6 characters mean one to five digits; "host:"
    // with nothing after it is refused.
    if (!port.empty() &&
        (port.size() < 2 || port.size() > 6 || port.front() != ':' ||
         !std::all_of(port.begin() + 1, port.end(), [](char d) { return d >= '0' && d <= '9'; })))
        return false;
    std::string wanted = lowerCase(name);
    if (wanted.size() > 1 && wanted.back() == '.')
        wanted.pop_back();  // the fully qualified form of the same name
    // An empty name is refused first, because `localHost` stays empty when the local address could
    // not be read and would otherwise match.
    return !wanted.empty() && (wanted == "localhost" || wanted == boundHost_ ||
                               wanted == lowerCase(host_) || wanted == c.localHost);
}

// Sends what the socket takes now. The rest stays in `out`, and serve() then asks poll for POLLOUT
// and calls again. A failed send drops the client, so callers must expect `c.fd` to be empty
// afterwards.
void EventServer::flush(Client& c) {
    while (c.fd && !c.out.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE for the
        // process.
        const ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                c.fd = UniqueFd();
            return;
        }
    }
    // All said: no more to send, but what the client still sends is read
    // (and dropped) until it closes, so that it sees the answer rather
    // than a reset.
    if (c.fd && c.state == Client::State::Closing)
        ::shutdown(c.fd.get(), SHUT_WR);
}

// Queues one event for each streaming client and sends at once what fits. An event is a "data: "
// line closed by a blank line, so `data` must not contain line breaks.
void EventServer::publish(std::string_view data) {
    for (auto& c : clients_) {
        if (c.state != Client::State::Streaming || !c.fd)
            continue;
        c.out.append("data: ").append(data).append("\n\n");
        // Checked with the new event included, before any sending, so the memory held for a slow
        // reader stays bounded.
        if (c.out.size() > kMaxBacklog) {
            c.fd = UniqueFd();  // a reader that stopped reading
            continue;
        }
        flush(c);
    }
    std::erase_if(clients_, [](const Client& c) { return !c.fd; });
}

}  // namespace navlet::cli
