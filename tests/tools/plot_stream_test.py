#!/usr/bin/env python3
"""examples/python/plot_stream.py end to end: records from the virtual chip
through navlet, writes a PNG, and plots a recording read back from a file.
Skipped (exit 77) where matplotlib is not installed.

    plot_stream_test.py NAVLET PLOT_SCRIPT
"""

import os
import subprocess
import sys
import tempfile

try:
    import matplotlib  # noqa: F401
except ImportError:
    print("matplotlib not installed: skipped")
    sys.exit(77)

navlet, script = sys.argv[1], sys.argv[2]
PNG = b"\x89PNG\r\n\x1a\n"


def run(*args):
    result = subprocess.run([sys.executable, script, *args], capture_output=True, text=True, check=False)
    assert result.returncode == 0, "exit %d: %s%s" % (result.returncode, result.stdout, result.stderr)
    return result.stdout


with tempfile.TemporaryDirectory() as work:
    png = os.path.join(work, "live.png")
    recording = os.path.join(work, "live.csv")
    out = run("--navlet", navlet, "--seconds", "1.5", "--rate", "10", "-o", png, "--save-csv", recording,
              "--", "--sim-calibration-step", "400")
    assert "plotted to " + png in out, out
    with open(png, "rb") as f:
        assert f.read(8) == PNG
    with open(recording, encoding="utf-8") as f:
        rows = f.read().splitlines()
    assert rows[0].startswith("t,roll,pitch,heading,"), rows[0]
    assert len(rows) >= 10, rows
    # Levels rose while recording: the last sample is past the first step.
    assert rows[-1].split(",")[-1] != "0", rows[-1]

    # The same recording read back from the file.
    again = os.path.join(work, "again.png")
    run("--csv", recording, "-o", again)
    with open(again, "rb") as f:
        assert f.read(8) == PNG

    # A raw recording has no orientation to plot: one clear message.
    raw = os.path.join(work, "raw.csv")
    with open(raw, "w", encoding="utf-8") as f:
        f.write("t,accel_x,accel_y,accel_z,cal_sys,cal_gyro,cal_accel,cal_mag\n0.1,0,0,9.8,0,0,0,0\n")
    result = subprocess.run([sys.executable, script, "--csv", raw, "-o", os.path.join(work, "raw.png")],
                            capture_output=True, text=True, check=False)
    assert result.returncode == 1 and "no orientation" in result.stderr, result

print("1 passed, 0 failed")
