#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""`navlet view`'s server against bad and excess requests, with a client of
the event stream watching throughout: every bad request gets its status and
the stream goes on. Requests for another host name (DNS rebinding) are
refused, idle and excess connections never lock the page out, and a
process out of descriptors waits instead of spinning. Also the listening
options (--bind, a port in use).

    view_requests_test.py NAVLET
"""

import os
import resource
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from view_support import View  # noqa: E402

navlet = sys.argv[1]
MAX_CLIENTS = 64  # as navlet view serves
MAX_STREAMS = 32  # of which event streams
SECURITY_HEADERS = (b"Content-Security-Policy: ", b"frame-ancestors 'none'", b"X-Content-Type-Options: nosniff",
                    b"Referrer-Policy: no-referrer")


def address(url):
    host, port = url[len("http://"):].rstrip("/").rsplit(":", 1)
    return host, int(port)


def exchange(where, request, timeout=10):
    """Sends `request` (bytes) and returns all the server says until it closes."""
    with socket.create_connection(where, timeout=timeout) as s:
        if request:
            s.sendall(request)
        return receive_all(s)


def receive_all(s):
    out = b""
    while chunk := s.recv(65536):
        out += chunk
    return out


def status(response):
    return int(response.split(b" ", 2)[1]) if response.startswith(b"HTTP/1.1 ") else None


def get(path, host):
    return b"GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (path.encode(), host.encode())


class EventWatcher(threading.Thread):
    """Counts the events of one stream client."""

    def __init__(self, where, host):
        super().__init__(daemon=True)
        self.socket = socket.create_connection(where, timeout=10)
        self.socket.sendall(b"GET /events HTTP/1.1\r\nHost: %s\r\nAccept: text/event-stream\r\n\r\n" % host.encode())
        self.events = 0
        self.headers = b""
        self.start()

    def run(self):
        data = b""
        try:
            while chunk := self.socket.recv(65536):
                data += chunk
                if not self.headers and b"\r\n\r\n" in data:
                    self.headers, data = data.split(b"\r\n\r\n", 1)
                if self.headers:
                    *complete, data = data.split(b"\n\n")
                    self.events += sum(1 for e in complete if e.startswith(b"data: {"))
        except OSError:
            pass

    def wait_for_more(self, than, timeout=10):
        deadline = time.monotonic() + timeout
        while self.events <= than:
            assert time.monotonic() < deadline, "the event stream stopped at %d events" % self.events
            time.sleep(0.02)


def closed_by_server(s, timeout=30):
    """Whether the server closes `s` (which never sent anything) within `timeout`."""
    s.settimeout(timeout)
    try:
        return s.recv(4096) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def stream_status(where, host):
    """The status the event stream is answered with (the connection then closed)."""
    with socket.create_connection(where, timeout=10) as s:
        s.sendall(get("/events", host))
        return status(s.recv(4096))


def cpu_seconds(pid):
    """User and system time the process used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


with View(navlet) as view:
    where = address(view.url)
    ours = "%s:%d" % where
    watcher = EventWatcher(where, ours)
    watcher.wait_for_more(0)
    assert b"Content-Type: text/event-stream" in watcher.headers, watcher.headers

    BAD = [
        # (what, request, status)
        ("unknown path", get("/nope", ours), 404),
        ("path beside the stream", get("/events/x", ours), 404),
        ("POST", b"POST / HTTP/1.1\r\nHost: %s\r\nContent-Length: 3\r\n\r\nabc" % ours.encode(), 405),
        ("DELETE the stream", b"DELETE /events HTTP/1.1\r\nHost: %s\r\n\r\n" % ours.encode(), 405),
        ("no request line", b"GARBAGE\r\n\r\n", 400),
        ("lower-case method", b"get / HTTP/1.1\r\nHost: localhost\r\n\r\n", 400),
        ("unknown version", b"GET / HTTP/9.9\r\nHost: localhost\r\n\r\n", 400),
        ("two spaces", b"GET  / HTTP/1.1\r\nHost: localhost\r\n\r\n", 400),
        ("other scheme", b"GET ftp://localhost/ HTTP/1.1\r\nHost: localhost\r\n\r\n", 400),
        ("absolute target without host", b"GET http:/// HTTP/1.1\r\nHost: localhost\r\n\r\n", 400),
        ("field without colon", b"GET / HTTP/1.1\r\nHost: localhost\r\nno colon here\r\n\r\n", 400),
        ("binary", b"\x00\xff\xfe\x16\x03\x01\r\n\r\n", 400),
        ("huge field", b"GET / HTTP/1.1\r\nX-Big: " + b"a" * 65536 + b"\r\n\r\n", 431),
        ("endless request line", b"GET /" + b"a" * 20000, 431),
        # RFC 9112: HTTP/1.1 needs exactly one Host.
        ("HTTP/1.1 without Host", b"GET / HTTP/1.1\r\n\r\n", 400),
        ("two Host fields", b"GET / HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n", 400),
        # Another name that resolves here: a page of that origin must not read the stream.
        ("rebound name", get("/", "attacker.example"), 421),
        ("rebound name, our port", get("/events", "attacker.example:%d" % where[1]), 421),
        ("rebound name, HTTP/1.0", b"GET / HTTP/1.0\r\nHost: attacker.example\r\n\r\n", 421),
        ("name ending in ours", get("/", "evil-localhost"), 421),
        ("bad port", get("/", "localhost:80x"), 421),
        ("absolute target, other host",
         b"GET http://attacker.example/ HTTP/1.1\r\nHost: %s\r\n\r\n" % ours.encode(), 421),
    ]
    for what, request, expected in BAD:
        before = watcher.events
        response = exchange(where, request)
        assert status(response) == expected, "%s: %r" % (what, response[:80])
        head = response.split(b"\r\n\r\n", 1)[0]
        assert all(h in head for h in SECURITY_HEADERS), (what, head)
        watcher.wait_for_more(before)

    # What the page loads, and HEAD without a body, by each name of this server.
    for path, kind in (("/", b"text/html"), ("/view.js", b"text/javascript"), ("/view.css", b"text/css"),
                       ("/?from=bookmark", b"text/html")):
        for host in (ours, where[0], "localhost:%d" % where[1], "LocalHost."):
            response = exchange(where, get(path, host))
            head, body = response.split(b"\r\n\r\n", 1)
            assert status(response) == 200 and b"Content-Type: " + kind in head, (path, host, head)
            assert b"Content-Length: %d" % len(body) in head and body, (path, head)
            assert all(h in head for h in SECURITY_HEADERS), (path, head)
    absolute = b"GET http://%s/view.js HTTP/1.1\r\nHost: %s\r\n\r\n" % (ours.encode(), ours.encode())
    response = exchange(where, absolute)
    assert status(response) == 200 and b"text/javascript" in response, response[:200]
    head = exchange(where, b"HEAD / HTTP/1.0\r\n\r\n")
    assert status(head) == 200 and head.endswith(b"\r\n\r\n"), head
    assert all(h in head for h in SECURITY_HEADERS), head

    # Idle sockets, more than there are places: each page load still gets
    # its answer at once, and the server closes the idle ones itself.
    idle = [socket.create_connection(where, timeout=10) for _ in range(MAX_CLIENTS + 8)]
    for _ in range(3):
        assert status(exchange(where, get("/", ours))) == 200
    assert all(closed_by_server(s) for s in idle), "idle connections are closed"
    for s in idle:
        s.close()

    # Event streams up to their bound: the next one hears 503, the page
    # is still served, and the streams go on.
    streams = [EventWatcher(where, ours) for _ in range(MAX_STREAMS - 1)]  # the watcher holds one
    for s in streams:
        s.wait_for_more(0)
    refused = exchange(where, get("/events", ours))
    assert status(refused) == 503, refused[:80]
    assert status(exchange(where, get("/", ours))) == 200
    before = watcher.events
    watcher.wait_for_more(before)
    for s in streams:
        s.socket.close()
    deadline = time.monotonic() + 10
    while stream_status(where, ours) == 503:
        assert time.monotonic() < deadline, "room for streams comes back"
        time.sleep(0.05)

    code, err = view.stop()
    assert code == 0, err


# Out of descriptors: the connections waiting to be accepted do not make the
# server spin; it serves on once descriptors are free again.
def few_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (40, 40))


# A sanitizer's runtime keeps descriptors of its own and handles running out
# of them itself, so this case runs in plain builds only.
if not os.environ.get("NAVLET_SANITIZE"):
    with View(navlet, preexec_fn=few_descriptors) as view:
        where = address(view.url)
        ours = "%s:%d" % where
        # Each sends part of a request, so that the server keeps it open.
        crowd = []
        for _ in range(60):
            s = socket.create_connection(where, timeout=10)
            s.sendall(b"GET / HTTP/1.1\r\n")
            crowd.append(s)
        time.sleep(0.5)  # the server accepts what it can
        used, since = cpu_seconds(view.process.pid), time.monotonic()
        time.sleep(2)
        share = (cpu_seconds(view.process.pid) - used) / (time.monotonic() - since)
        assert share < 0.5, "the server used %.0f%% of a core while out of descriptors" % (100 * share)
        for s in crowd:
            s.close()
        deadline = time.monotonic() + 30
        while status(exchange(where, get("/", ours))) != 200:
            assert time.monotonic() < deadline, "served again once descriptors are free"
        code, err = view.stop()
        assert code == 0, err

# Where it listens: anything but loopback is warned about; a port in use is
# refused before the chip is started.
with View(navlet, "--bind", "0.0.0.0") as view:
    code, err = view.stop()
    assert code == 0 and "navlet: warning: listening on 0.0.0.0" in err, err
with View(navlet) as view:
    port = str(address(view.url)[1])
    taken = subprocess.run([navlet, "view", "--port", port], capture_output=True, text=True, timeout=30)
    assert taken.returncode == 1 and not taken.stdout, taken
    assert taken.stderr == "navlet: cannot listen on 127.0.0.1 port %s: Address already in use\n" % port, taken
    view.stop()
print("server checked")
