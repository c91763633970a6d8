"""The example script runs against the virtual chip as a user would run it."""

import re
import runpy
import sys
from pathlib import Path

import pytest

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
