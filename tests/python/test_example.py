# SPDX-License-Identifier: MIT
"""The example scripts run against the virtual chip as a user would run them."""

import os
import re
import runpy
import subprocess
import sys
from pathlib import Path

import pytest

import libnavlet

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "python" / "read_orientation.py"
LINE = re.compile(
    r"roll +-?\d+\.\d\d  pitch +-?\d+\.\d\d  yaw +(\d+\.\d\d)   calibration sys \d gyro \d accel \d mag \d"
)


def run(monkeypatch, *args):
    monkeypatch.setattr(sys, "argv", [str(EXAMPLE), *args])
    with pytest.raises(SystemExit) as ended:
        runpy.run_path(str(EXAMPLE), run_name="__main__")
    return ended.value.code


def test_example_prints_orientation(sim, monkeypatch, capsys):
    chip = sim.chip()
    chip.set_scenario(1, 90.0)  # turning at 90 degrees a second
    assert run(monkeypatch, chip.path, "--address", "0x28", "--count", "3", "--interval", "0.05") == 0
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 3
    matches = [LINE.fullmatch(line) for line in lines]
    assert all(matches), lines
    assert matches[0].group(1) != matches[-1].group(1)  # live readings


def test_example_reports_a_missing_chip(sim, monkeypatch, capsys):
    assert run(monkeypatch, "/dev/i2c-navlet-py-absent", "--count", "1") == 1
    assert "no BNO055 answers at 0x28 on /dev/i2c-navlet-py-absent" in capsys.readouterr().err


def test_application_test_example_passes(tmp_path):
    """examples/python/test_tilt_alarm.py: a user's pytest suite against
    VirtualChip, run as the user runs it (the module alone on the path)."""
    example = EXAMPLE.parent / "test_tilt_alarm.py"
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}  # nothing preloaded
    env["PYTHONPATH"] = os.path.dirname(libnavlet.__file__)
    done = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(example)],
        capture_output=True, text=True, cwd=tmp_path, env=env, timeout=120,
    )  # fmt: skip
    assert done.returncode == 0, done.stdout + done.stderr
    assert "9 passed" in done.stdout  # the tilt alarm at its threshold among them
