# SPDX-License-Identifier: MIT
"""The sensors' own settings from Python, on the module's own virtual chip
behind a pseudo-terminal: typed values written, read back, restored by a
reconnection and by begin; ValueError for codes the chip does not define."""

import pytest

import libnavlet
from conftest import uart_fixtures
from libnavlet import (
    AccelBandwidth,
    AccelConfig,
    AccelPowerMode,
    AccelRange,
    GyroBandwidth,
    GyroConfig,
    GyroPowerMode,
    GyroRange,
    MagConfig,
    MagDataRate,
    MagOperationMode,
    MagPowerMode,
)

ACC, MAG, GYR0, GYR1 = 0x08, 0x09, 0x0A, 0x0B

CASES = [
    (
        AccelConfig(AccelRange.G8, AccelBandwidth.Hz125, AccelPowerMode.Standby),
        GyroConfig(GyroRange.Dps250, GyroBandwidth.Hz12, GyroPowerMode.AdvancedPowerSave),
        MagConfig(MagDataRate.Hz15, MagOperationMode.EnhancedRegular, MagPowerMode.Suspend),
        (0x72, 0x2B, 0x04, 0x54),
    ),
    (
        AccelConfig(range=AccelRange.G2, bandwidth=AccelBandwidth.Hz1000),
        GyroConfig(bandwidth=GyroBandwidth.Hz523, range=GyroRange.Dps1000),
        MagConfig(data_rate=MagDataRate.Hz25),
        (0x1C, 0x01, 0x00, 0x6E),
    ),
]


chip, imu = uart_fixtures(libnavlet.AMG)


def held(imu, chip, acc, gyr, mag, regs):
    assert imu.get_accel_config() == acc
    assert imu.get_gyro_config() == gyr
    assert imu.get_mag_config() == mag
    assert tuple(chip.peek(r, page=1) for r in (ACC, GYR0, GYR1, MAG)) == regs
    return True


@pytest.mark.parametrize("acc, gyr, mag, regs", CASES)
def test_written_read_back_and_restored(imu, chip, acc, gyr, mag, regs):
    imu.set_accel_config(acc)
    imu.set_gyro_config(gyr)
    imu.set_mag_config(mag)
    assert held(imu, chip, acc, gyr, mag, regs)

    before = imu.get_diagnostics().reconnect_attempts
    chip.inject_fault("fail", count=3, match="reads")
    assert imu.get_temperature() is not None
    assert imu.get_diagnostics().reconnect_attempts == before + 1
    assert held(imu, chip, acc, gyr, mag, regs), "after a reconnection"

    assert imu.begin(libnavlet.AMG)
    assert held(imu, chip, acc, gyr, mag, regs), "after begin"


def test_defaults_fields_and_repr():
    acc = AccelConfig()
    assert (acc.range, acc.bandwidth, acc.power_mode) == (
        AccelRange.G4,
        AccelBandwidth.Hz62_5,
        AccelPowerMode.Normal,
    )
    assert MagConfig().power_mode == MagPowerMode.Force
    acc.range = AccelRange.G16
    assert acc != AccelConfig()
    assert repr(acc) == (
        "<AccelConfig range=AccelRange.G16 bandwidth=AccelBandwidth.Hz62_5 "
        "power_mode=AccelPowerMode.Normal>"
    )
    with pytest.raises(TypeError):
        AccelConfig(range=3)  # typed: a bare code is no range


@pytest.mark.parametrize(
    "setter, config, field",
    [
        ("set_accel_config", AccelConfig(range=AccelRange(4)), "accelerometer range"),
        ("set_gyro_config", GyroConfig(power_mode=GyroPowerMode(7)), "gyroscope power mode"),
        ("set_mag_config", MagConfig(operation_mode=MagOperationMode(4)), "magnetometer operation mode"),
    ],
)
def test_codes_the_chip_lacks_raise_value_error(imu, chip, setter, config, field):
    writes = chip.frames
    with pytest.raises(ValueError, match=field):
        getattr(imu, setter)(config)
    assert chip.frames == writes, "nothing reached the chip"
