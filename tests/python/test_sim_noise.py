# SPDX-License-Identifier: MIT
"""The noise of Python's VirtualChip: on by default, off on request, repeated by its seed."""

import time

from libnavlet import NDOF, BNO055, UARTConfig, VirtualChip


def readings(chip, n):
    """n accelerometer readings of successive samples."""
    with BNO055(UARTConfig(chip.path)) as imu:
        assert imu.begin(NDOF)
        out = []
        for _ in range(n):
            a = imu.get_accelerometer()
            out.append((a.x, a.y, a.z))
            time.sleep(0.012)  # past the next sample at 100 Hz
        return out


def test_noise_is_on_by_default_and_off_on_request():
    with VirtualChip(boot_time=0.03) as chip:
        assert chip.noise
        values = readings(chip, 12)
        assert len(set(values)) > 6, "a still chip's samples differ"
        # A few hundredths of m/s² around 1 g, nothing more.
        assert all(abs(z - 9.81) < 0.1 for _, _, z in values)
        chip.set_noise(False)
        assert not chip.noise
        assert len(set(readings(chip, 5))) == 1
    with VirtualChip(boot_time=0.03, noise=False) as chip:
        assert not chip.noise
        exact = set(readings(chip, 5))
        assert len(exact) == 1
        x, y, z = exact.pop()
        assert (x, y) == (0.0, 0.0) and abs(z - 9.81) < 1e-5
