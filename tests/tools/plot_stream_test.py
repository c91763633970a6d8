#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""examples/python/plot_stream.py end to end: records from the virtual chip
through navlet, writes a PNG, and plots a recording read back from a file;
and its one-line complaints. Needs matplotlib (scripts/deps installs it).

    plot_stream_test.py NAVLET PLOT_SCRIPT
"""

import os
import subprocess
import sys
import tempfile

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
              "--", "--sim-calibration", "ramp", "--sim-calibration-step", "400")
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
    def fails(*args, env=None):
        """Runs the script expecting exit 1 and one line on standard error."""
        result = subprocess.run([sys.executable, script, *args], capture_output=True, text=True, check=False,
                                env=env)
        assert result.returncode == 1 and result.stderr.count("\n") == 1, result
        return result.stderr

    assert "no orientation" in fails("--csv", raw, "-o", os.path.join(work, "raw.png"))
    missing = os.path.join(work, "missing.csv")
    assert "cannot read " + missing + ": No such file" in fails("--csv", missing)

    # Without matplotlib: said at once, before any recording (the navlet
    # given does not exist).
    shim = os.path.join(work, "shim")
    os.mkdir(shim)
    with open(os.path.join(shim, "matplotlib.py"), "w", encoding="utf-8") as f:
        f.write("raise ImportError('no matplotlib here')\n")
    env = dict(os.environ, PYTHONPATH=shim)
    assert "needs matplotlib" in fails("--navlet", os.path.join(work, "none"), "-o", png, env=env)

    # Heading turns from 359 to 0 degrees: one continuous line, not a jump.
    sys.path.insert(0, os.path.dirname(script))
    import plot_stream  # noqa: E402

    assert plot_stream.unwrap([350.0, 359.0, 1.0, 10.0]) == [350.0, 359.0, 361.0, 370.0]
    assert plot_stream.unwrap([10.0, 1.0, 359.0]) == [10.0, 1.0, -1.0]

print("1 passed, 0 failed")
