# SPDX-License-Identifier: MIT
"""Identity and health from Python, on the module's own virtual chip behind a
pseudo-terminal: the decoded records and enumerations, the unique id, the
self-test on demand, and None when the bus fails."""

import pytest

import libnavlet
from conftest import uart_fixtures
from libnavlet import SystemErrorCode, SystemStatus

chip, imu = uart_fixtures(libnavlet.NDOF)


def test_identity_and_revisions(imu, chip):
    info = imu.get_chip_info()
    assert isinstance(info, libnavlet.ChipInfo)
    assert (info.chip_id, info.accel_id, info.mag_id, info.gyro_id) == (0xA0, 0xFB, 0x32, 0x0F)
    assert info.sw_revision == chip.peek(0x05) << 8 | chip.peek(0x04)
    assert info.bootloader_revision == chip.peek(0x06)
    assert repr(info).startswith("<ChipInfo chip_id=0xA0 accel_id=0xFB")
    with pytest.raises(AttributeError):
        info.chip_id = 1  # a read-out, not a setting


@pytest.mark.parametrize(
    "error, status",
    [(0, SystemStatus.FusionRunning), (7, SystemStatus.SystemError)],
)
def test_status_and_error_are_enumerations(imu, chip, error, status):
    chip.set_system_error(error)
    try:
        assert imu.get_system_status() == status
        assert imu.get_system_error() == SystemErrorCode(error)
    finally:
        chip.set_system_error(0)
    assert str(SystemStatus.FusionRunning) == "fusion running"
    assert str(SystemErrorCode.LowPowerModeNotAvailable).startswith("low power mode not available")
    assert SystemErrorCode.SensorConfiguration.value == 10


def test_unique_id_is_sixteen_bytes_of_the_chip(imu, chip):
    chip.set_unique_id_seed(1234)
    uid = imu.get_unique_id()
    assert isinstance(uid, bytes) and uid == chip.unique_id and len(uid) == 16
    assert chip.peek(0x07) == 0  # page 0 again


def test_self_test_on_demand_reports_each_part(imu, chip):
    assert imu.get_self_test_result().all_passed()
    chip.set_self_test_failures(0b0110)  # magnetometer and gyroscope
    try:
        result = imu.run_self_test()
    finally:
        chip.set_self_test_failures(0)
    assert (result.accel, result.mag, result.gyro, result.mcu) == (True, False, False, True)
    assert not result.all_passed()
    assert repr(result) == "<SelfTestResult accel=True mag=False gyro=False mcu=True>"
    assert imu.get_mode() == libnavlet.NDOF
    assert imu.get_system_status() == SystemStatus.FusionRunning


def test_failed_reads_give_none(imu, chip):
    chip.fail_for(1.0, "fail", "reads")
    try:
        assert imu.get_chip_info() is None
        assert imu.get_unique_id() is None
    finally:
        chip.clear_faults()
    assert imu.get_chip_info() is not None
