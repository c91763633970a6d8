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
