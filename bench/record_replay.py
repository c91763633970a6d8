#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What recording and replaying cost: bytes per reading of navlet record's
file, CPU time per reading while recording at 100 Hz, and how far from its
recorded time the replaying virtual chip first serves each reading.

The recorder reads `navlet sim` (turning, 115200 baud, paced) in another
process over its pseudo-terminal, so that the CPU time counted is the
recorder's alone. The replay is read through libnavlet's VirtualChip and
BNO055 as fast as the link allows.

    bench/record_replay.py build/tools/navlet/navlet build/python [SECONDS]
    (needs the mcap package: scripts/deps)
"""

import json
import os
import struct
import resource
import statistics
import subprocess
import sys
import tempfile
import time

from mcap.reader import make_reader

navlet, module_dir = sys.argv[1], sys.argv[2]
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
sys.path.insert(0, module_dir)
import libnavlet  # noqa: E402

def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


work = tempfile.mkdtemp(prefix="navlet-record-bench-")
path = os.path.join(work, "turning.mcap")

sim = subprocess.Popen([navlet, "sim", "--scenario", "turning"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
try:
    pty = sim.stdout.readline().strip()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([navlet, "record", path, "--uart", pty, "--rate", "100", "--seconds", str(seconds)],
                   check=True, capture_output=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
finally:
    sim.terminate()
    sim.wait()

with open(path, "rb") as f:
    times = [m.log_time for _, c, m in make_reader(f).iter_messages() if c.topic == "/navlet/reading"]
size = os.path.getsize(path)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
print("recorded %d readings in %.0f s (%.1f a second), %d bytes" % (len(times), seconds,
                                                                   len(times) / seconds, size))
print("bytes per reading: %.0f (the whole file, transforms and status included)" % (size / len(times)))
print("CPU per reading: %.0f us (user + system of navlet record, start-up included)" % (cpu / len(times) * 1e6))

# Replay: the first time each recorded reading is seen, against its due time.
due = {i: (t - times[0]) / 1e9 for i, t in enumerate(times)}
with open(path, "rb") as f:
    raws = [json.loads(m.data)["quat"] for _, c, m in make_reader(f).iter_messages() if c.topic == "/navlet/reading"]
quats = [tuple(f32(q[a]) for a in "wxyz") for q in raws]
first_seen, at = {}, 0
with libnavlet.VirtualChip.from_recording(path) as chip:
    imu = libnavlet.BNO055(libnavlet.UARTConfig(device=chip.path))
    assert imu.begin()
    start, reads, began = None, 0, time.monotonic()
    while not chip.replay_ended:
        r = imu.get_all_data()
        reads += 1
        now = time.monotonic()
        if r is None:
            continue
        # The next recorded reading with this orientation (the turn repeats).
        q = (r.quat.w, r.quat.x, r.quat.y, r.quat.z)
        i = next((j for j in range(at, min(at + 50, len(quats))) if quats[j] == q), None)
        if i is None:
            continue
        at = i
        if start is None:
            start = now
        first_seen.setdefault(i, now - start)
    rounds = (time.monotonic() - began) / reads
    del imu
late = sorted((first_seen[i] - due[i]) * 1e3 for i in first_seen)
print("replay: %d of %d readings seen; first seen after their due time (ms): median %.2f, p99 %.2f, max %.2f"
      % (len(late), len(times), statistics.median(late), late[int(0.99 * (len(late) - 1))], late[-1]))
print("replay client: %d reads, %.2f ms a read on average" % (reads, rounds * 1e3))
