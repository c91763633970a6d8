# SPDX-License-Identifier: MIT
"""VirtualChip replaying a recording: what it refuses. (Its readings against
the recorded ones are compared in tests/tools/record_replay_test.py.)"""

import json
import os
import struct

import pytest

import libnavlet


def test_a_file_that_is_no_recording_is_refused_with_its_name(tmp_path):
    bad = tmp_path / "hello.mcap"
    bad.write_bytes(b"hello")
    for replay in (libnavlet.VirtualChip.from_recording, libnavlet.VirtualChip().set_replay):
        with pytest.raises(ValueError, match="hello.mcap: not an MCAP file"):
            replay(str(bad))
    with pytest.raises(ValueError, match="No such file"):
        libnavlet.VirtualChip.from_recording(str(tmp_path / "missing.mcap"))


def test_none_stops_a_replay():
    chip = libnavlet.VirtualChip()
    chip.set_replay(None)
    assert not chip.replay_ended


def level_window():
    """The output window of a board lying level: quaternion (1, 0, 0, 0),
    accelerometer and gravity 9.8 m/s^2 up, 25 C."""
    w = bytearray(45)
    struct.pack_into("<h", w, 4, 980)  # accel z, 1/100 m/s^2
    struct.pack_into("<h", w, 24, 1 << 14)  # quaternion w, 1/2^14
    struct.pack_into("<h", w, 42, 980)  # gravity z
    w[44] = 25
    return bytes(w)


def crafted_recording(*times):
    """A recording of readings at `times` (nanoseconds), each the level window."""
    topic = b"/navlet/reading"
    channel = struct.pack("<HHI", 1, 1, len(topic)) + topic + struct.pack("<I", 4) + b"json" + struct.pack("<I", 0)
    records = [(0x04, channel)]
    for t in times:
        data = json.dumps({"raw": level_window().hex()}).encode()
        records.append((0x05, struct.pack("<HIQQ", 1, 0, t, t) + data))
    return b"\x89MCAP0\r\n" + b"".join(struct.pack("<BQ", op, len(c)) + c for op, c in records)


def test_times_at_the_ends_of_their_range_are_refused_not_fatal(tmp_path):
    path = tmp_path / "extremes.mcap"
    path.write_bytes(crafted_recording(1 << 63, (1 << 63) - 1))
    with pytest.raises(ValueError, match="extremes.mcap: readings from .* 100 years"):
        libnavlet.VirtualChip.from_recording(path, loop=True)
    last = tmp_path / "last.mcap"
    last.write_bytes(crafted_recording((1 << 63) - 1))
    with libnavlet.VirtualChip.from_recording(last, loop=True) as chip:
        imu = libnavlet.BNO055(libnavlet.UARTConfig(device=chip.path))
        assert imu.begin(libnavlet.NDOF)
        for _ in range(5):
            q = imu.get_quaternion()  # the recorded window, nothing beside it
            assert (q.w, q.x, q.y, q.z) == (1, 0, 0, 0)
            assert imu.get_temperature() == 25
        imu.close()


@pytest.mark.parametrize(
    "kind",
    [lambda p: p, lambda p: str(p), lambda p: os.fsencode(p)],
    ids=["pathlib", "str", "bytes"],
)
def test_paths_of_every_kind(tmp_path, kind):
    path = tmp_path / "ok.mcap"
    path.write_bytes(crafted_recording(1000, 2000))
    libnavlet.VirtualChip.from_recording(kind(path))
    libnavlet.VirtualChip().set_replay(kind(path))


def test_a_name_that_is_not_utf8_reaches_the_file(tmp_path):
    folder = os.fsencode(tmp_path)
    name = folder + b"/caf\xe9.mcap"  # Latin-1, not UTF-8
    with open(name, "wb") as f:
        f.write(crafted_recording(1000))
    libnavlet.VirtualChip.from_recording(name)
    libnavlet.VirtualChip.from_recording(os.fsdecode(name))  # as os.listdir gives it


def test_an_embedded_null_byte_is_refused(tmp_path):
    path = tmp_path / "ok.mcap"
    path.write_bytes(crafted_recording(1000))
    for bad in (str(path) + "\0.bak", os.fsencode(path) + b"\0"):
        with pytest.raises(ValueError, match="null byte"):
            libnavlet.VirtualChip.from_recording(bad)
        with pytest.raises(ValueError, match="null byte"):
            libnavlet.VirtualChip().set_replay(bad)
    with pytest.raises(TypeError):
        libnavlet.VirtualChip.from_recording(42)
