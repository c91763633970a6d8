# SPDX-License-Identifier: MIT
"""The virtual chip's corruption faults and its freeze, through Python's VirtualChip and a
device on its serial line."""

import time

import pytest

from conftest import uart_fixtures
from libnavlet import VirtualChip

chip, imu = uart_fixtures(scenario="turning")

TEMP = 0x34


def refused(imu):
    return imu.get_link_health().refused.range


@pytest.mark.parametrize("kind", ["bit7", "ff", "slip_right", "slip_left"])
def test_a_corrupted_read_reaches_the_device_and_is_read_again(chip, imu, kind):
    # Each of these moves the temperature by far more than a degree: the
    # device refuses the spoiled byte, counts it, and reads the clean one.
    clean = imu.get_temperature()
    before = refused(imu)
    chip.inject_fault(kind, reg=TEMP, byte=0)
    assert imu.get_temperature() == clean
    assert refused(imu) == before + 1
    assert imu.get_temperature() == clean
    assert refused(imu) == before + 1


def test_the_nth_read_and_a_seeded_rate(chip, imu):
    clean = imu.get_temperature()

    def hits(calls):
        seen = []
        for _ in range(calls):
            before = refused(imu)
            imu.get_temperature()
            seen.append(refused(imu) - before)
        return seen

    chip.inject_fault("bit7", reg=TEMP, skip=2)
    assert hits(4) == [0, 0, 1, 0]
    assert imu.get_temperature() == clean

    def pattern(seed):
        chip.set_fault_seed(seed)
        chip.fail_for(60.0, "bit7", reg=TEMP, rate=0.3)
        seen = hits(24)
        chip.clear_faults()
        return seen

    first = pattern(5)
    assert 0 < sum(first) < 24
    assert pattern(5) == first


def test_a_frozen_chip_holds_its_outputs_until_reset(chip, imu):
    chip.freeze()
    assert chip.frozen
    held = imu.get_quaternion()
    time.sleep(0.05)  # several samples of the turning chip
    again = imu.get_quaternion()
    assert (again.w, again.x, again.y, again.z) == (held.w, held.x, held.y, held.z)
    assert imu.reset()
    assert not chip.frozen
    moved = imu.get_quaternion()
    time.sleep(0.05)
    later = imu.get_quaternion()
    assert (later.w, later.x, later.y, later.z) != (moved.w, moved.x, moved.y, moved.z)


def test_freeze_as_a_fault_and_bad_arguments(chip, imu):
    chip.inject_fault("freeze")
    imu.get_temperature()
    assert chip.frozen
    assert imu.reset() and not chip.frozen
    for kwargs in [
        dict(kind="bit7", rate=0.0),
        dict(kind="bit7", rate=1.5),
        dict(kind="bit7", skip=-1),
        dict(kind="fail", byte=1),
        dict(kind="bit7", reg=0x100),
        dict(kind="bit8"),
    ]:
        with pytest.raises(ValueError):
            VirtualChip().inject_fault(**kwargs)
