# SPDX-License-Identifier: MIT
"""The virtual chip's corruption faults and its freeze, through Python's VirtualChip and a
device on its serial line."""

import time

import pytest

from conftest import uart_fixtures
from libnavlet import VirtualChip

chip, imu = uart_fixtures(scenario="turning")

TEMP = 0x34


def signed(byte):
    return byte - 256 if byte >= 128 else byte


@pytest.mark.parametrize(
    "kind, spoil",
    [
        ("bit7", lambda t: signed((t & 0xFF) ^ 0x80)),
        ("ff", lambda t: -1),
        ("slip_right", lambda t: signed(0x80 | ((t & 0xFF) >> 1))),
        ("slip_left", lambda t: signed(((t << 1) | 1) & 0xFF)),
    ],
)
def test_a_corrupted_read_reaches_the_device_and_the_next_is_clean(chip, imu, kind, spoil):
    clean = imu.get_temperature()
    chip.inject_fault(kind, reg=TEMP, byte=0)
    assert imu.get_temperature() == spoil(clean)
    assert imu.get_temperature() == clean
    assert chip.peek(TEMP) == clean & 0xFF


def test_the_nth_read_and_a_seeded_rate(chip, imu):
    clean = imu.get_temperature()
    chip.inject_fault("random_bit", reg=TEMP, skip=2)
    assert [imu.get_temperature() != clean for _ in range(4)] == [False, False, True, False]

    def pattern(seed):
        chip.set_fault_seed(seed)
        chip.fail_for(60.0, "random_bit", reg=TEMP, rate=0.5)
        hits = [imu.get_temperature() != clean for _ in range(24)]
        chip.clear_faults()
        return hits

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
