# SPDX-License-Identifier: MIT
"""Testing an application with the virtual chip that comes with libnavlet.

    pip install .          # from the top of the navlet sources; nothing else
    python3 -m pytest examples/python/test_tilt_alarm.py

VirtualChip answers the chip's serial protocol on a pseudo-terminal, so the
application opens it exactly as it would open /dev/ttyUSB0.
"""

import time

import pytest

import libnavlet
from tilt_alarm import TiltAlarm


@pytest.fixture(scope="module")
def chip():
    # boot_time: a short start-up keeps begin() quick in tests.
    with libnavlet.VirtualChip("still", boot_time=0.03) as chip:
        yield chip


@pytest.fixture(scope="module")
def imu(chip):
    with libnavlet.BNO055(libnavlet.UARTConfig(device=chip.path)) as imu:
        assert imu.begin()
        yield imu


def test_level_sensor_gives_no_alarm(chip, imu):
    chip.hold_orientation()  # level: roll, pitch and heading 0
    assert TiltAlarm(imu, limit_deg=5).check() is False


# The chip is held at each angle in turn while the device keeps reading it.
@pytest.mark.parametrize(
    "roll, pitch, alarm",
    [(29, 0, False), (31, 0, True), (0, -29, False), (0, -31, True), (-21, 21, False), (-23, 23, True)],
)
def test_alarm_at_its_threshold(chip, imu, roll, pitch, alarm):
    chip.hold_orientation(roll=roll, pitch=pitch, heading=90)
    assert TiltAlarm(imu, limit_deg=30).check() is alarm


def test_tumbling_sensor_raises_the_alarm(chip, imu):
    chip.set_scenario("tumbling", rate_dps=180.0)
    alarm = TiltAlarm(imu, limit_deg=30)
    tilted, deadline = False, time.monotonic() + 5
    while not tilted and time.monotonic() < deadline:
        tilted = alarm.check() is True
        time.sleep(0.02)
    chip.hold_orientation()
    assert tilted


def test_unreadable_sensor_is_reported_as_unknown(chip, imu):
    chip.fail_for(0.5, match="reads")  # every read fails for half a second
    assert TiltAlarm(imu, limit_deg=30).check() is None
    chip.clear_faults()
    assert TiltAlarm(imu, limit_deg=30).check() is False
