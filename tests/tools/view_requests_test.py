#!/usr/bin/env python3
"""`navlet view`'s server against bad and excess requests, with a client of
the event stream watching throughout: every bad request gets its status and
the stream goes on. Also the listening options (--bind, a port in use).

    view_requests_test.py NAVLET
"""

import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from view_support import View  # noqa: E402

navlet = sys.argv[1]
MAX_CLIENTS = 16  # as navlet view serves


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


class EventWatcher(threading.Thread):
    """Counts the events of one stream client."""

    def __init__(self, where):
        super().__init__(daemon=True)
        self.socket = socket.create_connection(where, timeout=10)
        self.socket.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n")
        self.events = 0
        self.headers = b""
        self.start()

    def run(self):
        data = b""
        while chunk := self.socket.recv(65536):
            data += chunk
            if not self.headers and b"\r\n\r\n" in data:
                self.headers, data = data.split(b"\r\n\r\n", 1)
            if self.headers:
                *complete, data = data.split(b"\n\n")
                self.events += sum(1 for e in complete if e.startswith(b"data: {"))

    def wait_for_more(self, than, timeout=10):
        deadline = time.monotonic() + timeout
        while self.events <= than:
            assert time.monotonic() < deadline, "the event stream stopped at %d events" % self.events
            time.sleep(0.02)


BAD = [
    # (what, request, status)
    ("unknown path", b"GET /nope HTTP/1.1\r\nHost: x\r\n\r\n", 404),
    ("path beside the stream", b"GET /events/x HTTP/1.1\r\n\r\n", 404),
    ("POST", b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405),
    ("DELETE the stream", b"DELETE /events HTTP/1.1\r\n\r\n", 405),
    ("no request line", b"GARBAGE\r\n\r\n", 400),
    ("lower-case method", b"get / HTTP/1.1\r\n\r\n", 400),
    ("unknown version", b"GET / HTTP/9.9\r\n\r\n", 400),
    ("two spaces", b"GET  / HTTP/1.1\r\n\r\n", 400),
    ("absolute target", b"GET http://x/ HTTP/1.1\r\n\r\n", 400),
    ("field without colon", b"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400),
    ("binary", b"\x00\xff\xfe\x16\x03\x01\r\n\r\n", 400),
    ("huge field", b"GET / HTTP/1.1\r\nX-Big: " + b"a" * 65536 + b"\r\n\r\n", 431),
    ("endless request line", b"GET /" + b"a" * 20000, 431),
]

with View(navlet) as view:
    where = address(view.url)
    watcher = EventWatcher(where)
    watcher.wait_for_more(0)
    assert b"Content-Type: text/event-stream" in watcher.headers, watcher.headers

    for what, request, expected in BAD:
        before = watcher.events
        response = exchange(where, request)
        assert status(response) == expected, "%s: %r" % (what, response[:80])
        watcher.wait_for_more(before)

    # What the page loads, and HEAD without a body.
    for path, kind in (("/", b"text/html"), ("/view.js", b"text/javascript"), ("/view.css", b"text/css"),
                       ("/?from=bookmark", b"text/html")):
        response = exchange(where, b"GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path.encode())
        head, body = response.split(b"\r\n\r\n", 1)
        assert status(response) == 200 and b"Content-Type: " + kind in head, (path, head)
        assert b"Content-Length: %d" % len(body) in head and body, (path, head)
    head = exchange(where, b"HEAD / HTTP/1.0\r\n\r\n")
    assert status(head) == 200 and head.endswith(b"\r\n\r\n"), head

    # Many clients at once: those beyond the bound hear 503 and nothing else;
    # the stream and the ones let in go on, and room comes back.
    crowd = [socket.create_connection(where, timeout=10) for _ in range(2 * MAX_CLIENTS)]
    # The server takes them in order: once the last has its answer, all have.
    last = crowd[-1].recv(4096)
    assert last.startswith(b"HTTP/1.1 503 "), last
    refused, admitted = [crowd[-1]], []
    for s in crowd[:-1]:
        s.setblocking(False)
        try:
            answer = s.recv(4096)
            assert answer.startswith(b"HTTP/1.1 503 "), answer
            refused.append(s)
        except BlockingIOError:
            admitted.append(s)
        s.settimeout(10)
    # The watcher holds one place.
    assert (len(admitted), len(refused)) == (MAX_CLIENTS - 1, MAX_CLIENTS + 1), (len(admitted), len(refused))
    before = watcher.events
    admitted[0].sendall(b"GET / HTTP/1.1\r\n\r\n")
    assert status(receive_all(admitted[0])) == 200
    watcher.wait_for_more(before)
    for s in crowd:
        s.close()
    deadline = time.monotonic() + 10
    while (answer := status(exchange(where, b"GET / HTTP/1.1\r\n\r\n"))) != 200:
        assert answer == 503 and time.monotonic() < deadline, answer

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
