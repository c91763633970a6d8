# SPDX-License-Identifier: MIT
"""navlet record against the independent MCAP reader (the `mcap` package from
PyPI), and the replay of its file on the virtual chip read from C++, C and
Python.

usage: record_replay_test.py NAVLET CPP_CLIENT C_CLIENT PY_CLIENT LIBNAVLET_DIR WORKDIR
Exits 77 (skipped) when the `mcap` package is missing (scripts/deps installs it).
"""

import io
import json
import os
import random
import signal
import struct
import subprocess
import sys
import time
import unittest

try:
    from mcap.exceptions import EndOfFile
    from mcap.reader import make_reader
    from mcap.stream_reader import StreamReader
    from mcap.records import Message
except ImportError:
    print("skipped: the mcap package is not installed (scripts/deps)")
    sys.exit(77)

try:
    import jsonschema
except ImportError:  # the schemas are then only parsed
    jsonschema = None

NAVLET, CPP_CLIENT, C_CLIENT, PY_CLIENT, LIBNAVLET_DIR, WORKDIR = sys.argv[1:7]
os.makedirs(WORKDIR, exist_ok=True)

TOPICS = {
    "/navlet/reading": "navlet.Reading",
    "/tf": "foxglove.FrameTransform",
    "/navlet/calibration": "navlet.Calibration",
    "/navlet/configuration": "navlet.Configuration",
    "/navlet/identity": "navlet.Identity",
    "/navlet/diagnostics": "navlet.Diagnostics",
}

# The library's conversion factors, in single precision.
F32 = struct.Struct("<f")


def f32(x):
    return F32.unpack(F32.pack(x))[0]


ACCEL, MAG, ANGLE, QUAT = f32(0.01), f32(0.0625), f32(0.00109083077), f32(2**-14)


def decode(raw: bytes) -> dict:
    """The values of a 45-byte output window, converted as the library does."""
    v = struct.unpack("<22hb", raw)

    def vec(i, k):
        return [f32(f32(v[i + n]) * k) for n in range(3)]

    heading, roll, pitch = (f32(f32(x) * ANGLE) for x in v[9:12])
    return {
        "accel": vec(0, ACCEL),
        "mag": vec(3, MAG),
        "gyro": vec(6, ANGLE),
        "euler": [roll, pitch, heading],
        "quat": [f32(f32(x) * QUAT) for x in v[12:16]],
        "linear_accel": vec(16, ACCEL),
        "gravity": vec(19, ACCEL),
        "temp": v[22],
    }


def values(reading: dict) -> dict:
    """A recorded reading's values as lists of floats in single precision."""
    out = {k: [f32(reading[k][a]) for a in "xyz"] for k in ("accel", "mag", "gyro", "euler", "linear_accel", "gravity")}
    out["quat"] = [f32(reading["quat"][a]) for a in "wxyz"]
    out["temp"] = reading["temp"]
    return out


def run_navlet(*args, **kw):
    return subprocess.run([NAVLET, *args], capture_output=True, text=True, check=False, **kw)


def record_boundaries(data: bytes):
    """(end offset, is a message) of every record, by the framing alone."""
    out, pos = [], 8
    while pos + 9 <= len(data):
        op = data[pos]
        (length,) = struct.unpack_from("<Q", data, pos + 1)
        pos += 9 + length
        out.append((pos, op == 0x05))
        if op == 0x02:
            break
    return out


def stream_messages(data: bytes):
    """Messages a streaming reader yields, and whether it ended at a cut (the
    reader reports one inside a record's fixed fields as a short unpack)."""
    messages, cut = [], False
    try:
        for record in StreamReader(io.BytesIO(data), validate_crcs=True).records:
            if isinstance(record, Message):
                messages.append(record)
    except (EndOfFile, struct.error):
        cut = True
    return messages, cut


class Recording(unittest.TestCase):
    path = os.path.join(WORKDIR, "turning.mcap")

    @classmethod
    def setUpClass(cls):
        result = run_navlet("record", cls.path, "--seconds", "10", "--sim-scenario", "turning", timeout=120)
        if result.returncode != 0:
            raise AssertionError(f"navlet record failed: {result.returncode} {result.stderr}")
        with open(cls.path, "rb") as f:
            cls.data = f.read()
        with open(cls.path, "rb") as f:
            reader = make_reader(f)
            cls.summary = reader.get_summary()
            cls.messages = [(s, c, m, json.loads(m.data)) for s, c, m in reader.iter_messages()]
        cls.readings = [d for s, c, m, d in cls.messages if c.topic == "/navlet/reading"]

    def test_channels_and_schemas(self):
        channels = {c.topic: self.summary.schemas[c.schema_id] for c in self.summary.channels.values()}
        self.assertEqual({t: s.name for t, s in channels.items()}, TOPICS)
        for schema in channels.values():
            self.assertEqual(schema.encoding, "jsonschema")
            json.loads(schema.data)
        for c in self.summary.channels.values():
            self.assertEqual(c.message_encoding, "json")
        stats = self.summary.statistics
        self.assertEqual(stats.message_count, len(self.messages))
        self.assertEqual(sum(stats.channel_message_counts.values()), len(self.messages))

    def test_every_message_decodes_and_follows_its_schema(self):
        seen = set()
        for schema, channel, message, decoded in self.messages:
            seen.add(channel.topic)
            self.assertEqual(message.log_time, message.publish_time)
            if jsonschema is not None:
                jsonschema.validate(decoded, json.loads(schema.data))
        self.assertEqual(seen, set(TOPICS))
        self.assertGreater(len(self.readings), 100)
        config = [d for s, c, m, d in self.messages if c.topic == "/navlet/configuration"]
        self.assertEqual((config[0]["mode"], config[0]["opr_mode"]), ("ndof", 12))
        identity = [d for s, c, m, d in self.messages if c.topic == "/navlet/identity"]
        self.assertEqual(identity[0]["chip_id"], 0xA0)

    def test_raw_bytes_are_the_readings_values(self):
        for reading in self.readings:
            self.assertEqual(decode(bytes.fromhex(reading["raw"])), values(reading))
        # The board turns: the readings are not one repeated window.
        self.assertGreater(len({r["raw"] for r in self.readings}), len(self.readings) // 2)

    def test_transforms_carry_each_readings_orientation_and_time(self):
        readings = [(m.log_time, d) for s, c, m, d in self.messages if c.topic == "/navlet/reading"]
        tfs = [(m.log_time, d) for s, c, m, d in self.messages if c.topic == "/tf"]
        self.assertEqual(len(readings), len(tfs))
        times = [t for t, _ in readings]
        self.assertEqual(times, sorted(set(times)))
        for (t, r), (t2, tf) in zip(readings, tfs):
            self.assertEqual(t, t2)
            self.assertEqual(tf["timestamp"]["sec"] * 10**9 + tf["timestamp"]["nsec"], t)
            self.assertEqual([tf["rotation"][a] for a in "wxyz"], [r["quat"][a] for a in "wxyz"])

    def test_a_cut_file_gives_every_complete_message_before_the_cut(self):
        boundaries = record_boundaries(self.data)
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        message_ends = [end for end, is_message in boundaries if is_message]
        cuts = [rng.randrange(len(self.data)) for _ in range(40)]
        cuts += [0, 5, 8, message_ends[0], message_ends[0] - 1, message_ends[-1], len(self.data) - 1]
        for cut in cuts:
            with self.subTest(cut=cut, seed=seed):
                messages, ended_at_cut = stream_messages(self.data[:cut])
                expected = sum(1 for end in message_ends if end <= cut)
                self.assertEqual(len(messages), expected)
                self.assertTrue(ended_at_cut)
        whole, cut = stream_messages(self.data)
        self.assertFalse(cut)
        self.assertEqual(len(whole), len(message_ends))


class Refusals(unittest.TestCase):
    def test_unusable_files_are_named_and_refused(self):
        not_mcap = os.path.join(WORKDIR, "not.mcap")
        with open(not_mcap, "w") as f:
            f.write("hello")
        cases = [
            (["record", "/nonexistent/folder/x.mcap"], 4, "cannot write /nonexistent/folder/x.mcap"),
            (["stream", "--count", "1", "--sim-replay", not_mcap], 4, "not an MCAP file"),
            (["sim", "--replay", "/nonexistent.mcap"], 4, "/nonexistent.mcap"),
            (["sim", "--loop"], 2, "--replay"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                result = run_navlet(*args, timeout=60)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(text, result.stderr)


def crafted(*records):
    """The records of an MCAP file: the magic, the reading channel (id 1)
    and `records`, (opcode, content) pairs."""
    topic = b"/navlet/reading"
    channel = struct.pack("<HHI", 1, 1, len(topic)) + topic + struct.pack("<I", 4) + b"json" + struct.pack("<I", 0)
    return [b"\x89MCAP0\r\n"] + [struct.pack("<BQ", op, len(c)) + c for op, c in [(0x04, channel), *records]]


LEVEL = bytes(4) + struct.pack("<h", 980) + bytes(18) + struct.pack("<h", 1 << 14) + bytes(16) + struct.pack("<hB", 980, 25)
"""The output window of a board lying level: accelerometer and gravity 9.8 m/s^2 up, quaternion
(1, 0, 0, 0), 25 C."""


def reading(time_ns, window=LEVEL):
    """A reading message on channel 1 at `time_ns`."""
    data = json.dumps({"raw": window.hex()}).encode()
    return (0x05, struct.pack("<HIQQ", 1, 0, time_ns, time_ns) + data)


def write_crafted(path, *records):
    with open(path, "wb") as f:
        f.write(b"".join(crafted(*records)))


class CraftedFiles(unittest.TestCase):
    """Recordings made to break the replay: refused with their name and a
    reason by every command that replays, and nothing written meanwhile."""

    def test_times_at_the_ends_of_their_range_are_refused_everywhere(self):
        path = os.path.join(WORKDIR, "extremes.mcap")
        write_crafted(path, reading(1 << 63), reading((1 << 63) - 1))
        target = os.path.join(WORKDIR, "kept.mcap")
        with open(target, "wb") as f:
            f.write(b"keep me")
        commands = [
            ["stream", "--count", "3", "--sim-replay", path, "--sim-replay-loop"],
            ["record", target, "--count", "3", "--sim-replay", path, "--sim-replay-loop"],
            ["info", "--sim-replay", path],
            ["offsets", "save", os.path.join(WORKDIR, "o.bin"), "--sim-replay", path],
            ["sim", "--replay", path, "--loop"],
        ]
        for args in commands:
            with self.subTest(args=args[0]):
                result = run_navlet(*args, timeout=60)
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertIn(f"recording {path}: readings from", result.stderr)
                self.assertIn("100 years", result.stderr)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"keep me")

    def test_a_reading_at_the_last_time_replays_its_own_bytes(self):
        path = os.path.join(WORKDIR, "last-time.mcap")
        write_crafted(path, reading((1 << 63) - 1))
        result = run_navlet("stream", "--format", "jsonl", "--count", "5", "--sim-replay", path,
                            "--sim-replay-loop", timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 5)
        for line in lines:
            sample = json.loads(line)
            self.assertEqual(sample["euler"], {"roll": 0, "pitch": 0, "heading": 0}, line)
            self.assertEqual(sample["quat"], {"w": 1, "x": 0, "y": 0, "z": 0}, line)
            self.assertEqual((sample["accel"], sample["temp"]), ([0, 0, 9.8], 25), line)

    def test_a_sparse_gibibyte_loads_in_little_memory(self):
        path = os.path.join(WORKDIR, "sparse.mcap")
        with open(path, "wb") as f:
            f.write(b"\x89MCAP0\r\n")
            # 63 channels, each with a topic of 16 MiB that the file system keeps sparse.
            for k in range(63):
                topic = (16 << 20) - 16
                f.write(struct.pack("<BQHHI", 0x04, 16 << 20, k + 2, 1, topic))
                f.seek(topic, os.SEEK_CUR)
                f.write(bytes(8))  # no message encoding, no metadata
            f.write(b"".join(crafted(reading(1000))[1:]))
        self.assertGreater(os.path.getsize(path), 10**9)
        result = subprocess.run(["/usr/bin/time", "-f", "%M", NAVLET, "stream", "--count", "2",
                                 "--sim-replay", path, "--format", "csv"],
                                capture_output=True, text=True, check=False, timeout=120) \
            if os.path.exists("/usr/bin/time") else None
        if result is None:
            self.skipTest("no /usr/bin/time")
        self.assertEqual(result.returncode, 0, result.stderr)
        peak_kib = int(result.stderr.strip().splitlines()[-1])
        self.assertLess(peak_kib, 200 * 1024, "peak memory follows the file's apparent size")


class RecordTarget(unittest.TestCase):
    def test_a_planted_link_is_refused_and_its_target_untouched(self):
        secret = os.path.join(WORKDIR, "secret")
        with open(secret, "w") as f:
            f.write("root's own")
        os.chmod(secret, 0o600)
        evil = os.path.join(WORKDIR, "evil.mcap")
        if os.path.lexists(evil):
            os.remove(evil)
        os.symlink(secret, evil)
        result = run_navlet("record", evil, "--count", "5", timeout=60)
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertIn("symbolic link", result.stderr)
        with open(secret) as f:
            self.assertEqual(f.read(), "root's own")
        self.assertTrue(os.path.islink(evil))
        self.assertEqual([n for n in os.listdir(WORKDIR) if n.endswith(".part")], [])

    def test_two_recorders_never_leave_an_unreadable_file(self):
        path = os.path.join(WORKDIR, "shared.mcap")
        for attempt in range(3):
            if os.path.exists(path):
                os.remove(path)
            children = [subprocess.Popen([NAVLET, "record", path, "--count", "50"],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                        for _ in range(2)]
            results = [(c.wait(timeout=120), c.stderr.read()) for c in children]
            for c in children:
                c.stdout.close()
                c.stderr.close()
            with self.subTest(attempt=attempt):
                codes = sorted(code for code, _ in results)
                # Both may finish one after the other; never both at once.
                self.assertIn(codes, ([0, 0], [0, 4]), results)
                if codes == [0, 4]:
                    refused = [err for code, err in results if code == 4][0]
                    self.assertIn("another navlet record is writing it", refused)
                with open(path, "rb") as f:
                    reader = make_reader(f)
                    count = sum(1 for _, c, _ in reader.iter_messages() if c.topic == "/navlet/reading")
                self.assertEqual(count, 50)

    def test_a_second_recorder_is_refused_while_the_first_writes(self):
        path = os.path.join(WORKDIR, "busy.mcap")
        first = subprocess.Popen([NAVLET, "record", path], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(path) and time.monotonic() < deadline:
                time.sleep(0.05)
            second = run_navlet("record", path, "--count", "5", timeout=60)
            self.assertEqual(second.returncode, 4, second.stderr)
            self.assertIn(f"cannot write {path}: another navlet record is writing it", second.stderr)
            first.send_signal(signal.SIGINT)
            _, err = first.communicate(timeout=60)
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
        self.assertEqual(first.returncode, 0, err)
        with open(path, "rb") as f:
            self.assertIsNotNone(make_reader(f).get_summary())

    def test_a_fifo_whose_reader_takes_nothing_ends_in_failure(self):
        fifo = os.path.join(WORKDIR, "stalled.fifo")
        if os.path.exists(fifo):
            os.remove(fifo)
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        child = subprocess.Popen([NAVLET, "record", fifo, "--rate", "200"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        try:
            import fcntl
            import termios
            capacity = fcntl.fcntl(reader, 1032)  # F_GETPIPE_SZ
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                waiting = struct.unpack("i", fcntl.ioctl(reader, termios.FIONREAD, b"\0\0\0\0"))[0]
                if waiting > capacity - 2048:  # no room for the next reading
                    break
                time.sleep(0.05)
            child.send_signal(signal.SIGINT)
            _, err = child.communicate(timeout=60)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
            os.close(reader)
        self.assertNotEqual(child.returncode, 0, err)
        self.assertIn("its reader took nothing", err)

    def test_replay_sources_that_never_end_or_never_start(self):
        fifo = os.path.join(WORKDIR, "silent.fifo")
        if os.path.exists(fifo):
            os.remove(fifo)
        os.mkfifo(fifo)
        result = run_navlet("stream", "--count", "1", "--sim-replay", fifo, timeout=60)
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertIn("nothing wrote", result.stderr)
        zeros = subprocess.Popen(["sh", "-c", "printf '\\211MCAP0\\r\\n'; exec cat /dev/zero"],
                                 stdout=subprocess.PIPE)
        try:
            result = run_navlet("stream", "--count", "1", "--sim-replay", f"/dev/fd/{zeros.stdout.fileno()}",
                                pass_fds=(zeros.stdout.fileno(),), timeout=60)
        finally:
            zeros.kill()
            zeros.wait()
            zeros.stdout.close()
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertIn("no readings", result.stderr)

    def test_the_transaction_log_never_replaces_another_file(self):
        path = os.path.join(WORKDIR, "not-a-log.mcap")
        write_crafted(path, reading(1000))
        with open(path, "rb") as f:
            before = f.read()
        result = run_navlet("sim", "--log", path, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("something else than a transaction log", result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)


class Interrupted(unittest.TestCase):
    def test_ctrl_c_ends_with_a_complete_file(self):
        path = os.path.join(WORKDIR, "interrupted.mcap")
        if os.path.exists(path):
            os.remove(path)
        child = subprocess.Popen([NAVLET, "record", path, "--sim-scenario", "turning"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        messages, _ = stream_messages(f.read())
                    if sum(1 for m in messages if m.channel_id == 1) >= 20:
                        break
                time.sleep(0.05)
            child.send_signal(signal.SIGINT)
            _, err = child.communicate(timeout=60)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
        self.assertEqual(child.returncode, 0, err)
        with open(path, "rb") as f:
            reader = make_reader(f)
            summary = reader.get_summary()
            count = sum(1 for _ in reader.iter_messages())
        self.assertIsNotNone(summary)
        self.assertGreaterEqual(count, 20)
        self.assertEqual(summary.statistics.message_count, count)


class Replay(unittest.TestCase):
    """Readings of a replay equal the recorded ones, in order, byte for byte."""

    @classmethod
    def setUpClass(cls):
        if not hasattr(Recording, "readings"):
            Recording.setUpClass()
        cls.recorded = [values(r) for r in Recording.readings]

    def check_client(self, command, env=None):
        result = subprocess.run([*command, Recording.path, "150"], capture_output=True, text=True,
                                check=False, env=env, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(len(lines), 150)
        at, indices = 0, []
        for number, line in enumerate(lines):
            got = {k: ([f32(x) for x in v] if isinstance(v, list) else v) for k, v in line.items()}
            while at < len(self.recorded) and any(self.recorded[at][k] != got[k] for k in got):
                at += 1
            self.assertLess(at, len(self.recorded), f"reading {number} is no recorded one after the last: {line}")
            indices.append(at)
        # The replay starts at the first reading and moves on at the recorded pace.
        self.assertEqual(indices[0], 0)
        self.assertGreater(len(set(indices)), 20)

    def test_cpp(self):
        self.check_client([CPP_CLIENT])

    def test_c(self):
        self.check_client([C_CLIENT])

    def test_python(self):
        env = dict(os.environ, PYTHONPATH=LIBNAVLET_DIR)
        env.pop("LD_PRELOAD", None)
        self.check_client([sys.executable, PY_CLIENT], env=env)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
