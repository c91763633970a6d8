# SPDX-License-Identifier: MIT
"""Serial ports from Python, against the module's own virtual chip behind a
pseudo-terminal: UARTConfig, BNO055(config), VirtualChip with scenarios,
faults and line pacing. Nothing here needs the preloaded fake devices."""

import math
import os
import select
import termios
import time
import tty

import pytest

import libnavlet
from conftest import uart_fixtures
from libnavlet import BNO055, UARTConfig, VirtualChip

chip, imu = uart_fixtures(scenario="turning", rate_dps=90.0)


def test_uart_config_defaults_and_fields():
    config = UARTConfig()
    assert (config.device, config.baud_rate, config.timeout_sec, config.low_latency) == (
        "/dev/ttyUSB0", 115200, 0.1, False,
    )  # fmt: skip
    assert repr(config) == "<UARTConfig device='/dev/ttyUSB0' baud_rate=115200 timeout_sec=0.1 low_latency=False>"
    config = UARTConfig("/dev/ttyS0", baud_rate=9600, low_latency=True, timeout_sec=0.25)
    assert (config.device, config.baud_rate, config.timeout_sec, config.low_latency) == ("/dev/ttyS0", 9600, 0.25, True)
    config.baud_rate = 57600
    assert config.baud_rate == 57600
    with pytest.raises(TypeError):
        UARTConfig(baud_rate=2**31)  # a 32-bit field
    with pytest.raises(TypeError):
        BNO055(config=UARTConfig(), address=0x28)


def test_serial_device_touches_nothing_until_begin(capfd):
    dev = BNO055(UARTConfig(device="/dev/ttyNAVLET-absent"))
    assert capfd.readouterr().err == ""
    assert dev.begin() is False
    assert "Failed to open UART port: /dev/ttyNAVLET-absent" in capfd.readouterr().err


def test_readings_over_the_pseudo_terminal(chip, imu):
    first = libnavlet.to_euler_degrees(imu.get_quaternion())
    time.sleep(0.1)
    second = libnavlet.to_euler_degrees(imu.get_quaternion())
    assert first.z != second.z  # turning
    assert math.isclose(imu.get_gravity().z, 9.8, abs_tol=0.05)
    assert imu.get_mode() == libnavlet.NDOF
    assert chip.peek(0x3D) == int(libnavlet.NDOF)  # OPR_MODE as the chip holds it
    assert chip.frames > 0
    chip.set_calibration(3, 2, 1, 0)
    status = imu.get_calibration_status()
    assert (status.sys, status.gyro, status.accel, status.mag) == (3, 2, 1, 0)


def test_reader_over_the_pseudo_terminal(imu):
    seen = []
    assert imu.start_async_reading(100.0, seen.append)
    deadline = time.monotonic() + 5
    while len(seen) < 5 and time.monotonic() < deadline:
        time.sleep(0.01)
    imu.stop_async_reading()
    assert len(seen) >= 5
    assert all(isinstance(d, libnavlet.AllData) for d in seen)


def test_scenario_switch(chip, imu):
    chip.set_noise(False)  # exact values: a still chip reads alike
    chip.set_scenario("still")
    a = imu.get_euler_angles()
    time.sleep(0.05)
    b = imu.get_euler_angles()
    assert (a.x, a.y, a.z) == (b.x, b.y, b.z)
    chip.set_scenario("turning", 90.0)
    chip.set_noise(True)


@pytest.mark.parametrize("kind", ["fail", "silence", "truncated", "wrong_length"])
def test_injected_faults_are_counted_and_retried(imu, chip, kind):
    before = imu.get_diagnostics().read_failures
    chip.inject_fault(kind, count=2, match="reads")
    assert imu.get_temperature() is not None  # a later attempt succeeds
    assert imu.get_diagnostics().read_failures == before + 2


def test_fault_window(imu, chip):
    chip.fail_for(0.2, match="reads")
    assert imu.get_quaternion() is None  # a burst gives up after its retries
    chip.clear_faults()
    assert imu.get_quaternion() is not None


def test_line_pacing():
    # 9600 baud, 10 bits a byte: the 4-byte request and 47-byte answer of a
    # 45-byte burst take at least 53 ms on the line.
    with VirtualChip(baud=9600, boot_time=0.03) as slow, BNO055(
        UARTConfig(slow.path, baud_rate=9600, timeout_sec=0.5)
    ) as dev:
        assert dev.begin()
        start = time.monotonic()
        assert dev.get_all_data() is not None
        assert time.monotonic() - start >= 0.053


def _levels(dev):
    c = dev.get_calibration_status()
    return (c.sys, c.gyro, c.accel, c.mag)


def test_calibration_follows_the_motion_or_the_ramp():
    # The chip's own model: the calibration dance (a step of 50 ms) calibrates all four.
    with VirtualChip("calibration_dance", boot_time=0.03, calibration_step=0.05) as chip, BNO055(
        UARTConfig(chip.path)
    ) as dev:
        assert chip.calibration_model == "motion"
        assert dev.begin()
        deadline = time.monotonic() + 30
        while _levels(dev) != (3, 3, 3, 3) and time.monotonic() < deadline:
            time.sleep(0.02)
        assert _levels(dev) == (3, 3, 3, 3)

        # The ramp, chosen again after a reset, rises whatever the chip does.
        chip.set_calibration_model("ramp", step=0.05)
        assert chip.calibration_model == "ramp"
        chip.set_scenario("still")
        assert dev.reset()
        deadline = time.monotonic() + 30
        while _levels(dev) != (3, 3, 3, 3) and time.monotonic() < deadline:
            time.sleep(0.02)
        assert _levels(dev) == (3, 3, 3, 3)


@pytest.mark.parametrize("check_line", [True, False])
def test_a_host_at_another_rate_is_understood_only_without_the_line_check(check_line):
    with VirtualChip(baud=115200, check_line=check_line) as chip:
        fd = os.open(chip.path, os.O_RDWR | os.O_NOCTTY)
        try:
            tty.setraw(fd)
            attrs = termios.tcgetattr(fd)
            attrs[4] = attrs[5] = termios.B9600
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            os.write(fd, bytes([0xAA, 0x01, 0x00, 0x01]))  # read CHIP_ID
            if check_line:
                deadline = time.monotonic() + 5
                while chip.unheard_bytes < 4 and time.monotonic() < deadline:
                    time.sleep(0.001)
                assert chip.unheard_bytes == 4
                assert select.select([fd], [], [], 0.05)[0] == []
            else:
                answer = b""
                while len(answer) < 3 and select.select([fd], [], [], 2)[0]:
                    answer += os.read(fd, 3 - len(answer))
                assert answer == bytes([0xBB, 0x01, 0xA0])
                assert chip.unheard_bytes == 0
        finally:
            os.close(fd)


def test_start_stop_and_path():
    chip = VirtualChip(boot_time=0.03)
    assert chip.path is None and chip.running is False
    path = chip.start()
    assert chip.start() == path == chip.path  # idempotent
    assert chip.running and os.path.exists(path)
    chip.stop()
    chip.stop()
    assert chip.path is None and not os.path.exists(path)
    with BNO055(UARTConfig(path)) as dev:
        assert dev.begin() is False


def test_with_block_gives_a_started_chip_sharing_the_original():
    original = VirtualChip(boot_time=0.03)
    with original as chip:
        assert isinstance(chip, libnavlet.StartedVirtualChip) and isinstance(chip, VirtualChip)
        assert isinstance(chip.path, str) and chip.path == original.path
        with BNO055(UARTConfig(chip.path)) as dev:
            assert dev.begin()
            original.set_calibration(3, 2, 1, 0)  # one chip: a change shows through either object
            status = dev.get_calibration_status()
            assert (status.sys, status.gyro, status.accel, status.mag) == (3, 2, 1, 0)
    assert original.running is False and original.path is None


@pytest.mark.parametrize("scenario", ["turning", "tumbling"])
def test_moving_scenarios_move_without_a_rate(scenario):
    assert VirtualChip.DEFAULT_RATE_DPS > 0
    with VirtualChip(scenario, boot_time=0.03) as chip, BNO055(UARTConfig(chip.path)) as dev:
        assert dev.begin()
        g = dev.get_gyroscope()  # rad/s
        rate = math.degrees(math.sqrt(g.x * g.x + g.y * g.y + g.z * g.z))
        assert rate == pytest.approx(VirtualChip.DEFAULT_RATE_DPS, abs=0.2)


def test_held_orientation_changes_while_running(chip, imu):
    for roll, pitch, heading in [(10.0, -20.0, 30.0), (-45.0, 170.0, 359.0)]:
        chip.hold_orientation(roll=roll, pitch=pitch, heading=heading)
        e = imu.get_euler_angles()  # radians: roll, pitch, heading
        assert [math.degrees(v) for v in (e.x, e.y, e.z)] == pytest.approx([roll, pitch, heading], abs=0.1)
    chip.set_scenario("turning", 90.0)


@pytest.mark.parametrize(
    "make",
    [
        lambda: VirtualChip().hold_orientation(roll=91.0),
        lambda: VirtualChip().hold_orientation(pitch=math.inf),
        lambda: VirtualChip("spinning"),
        lambda: VirtualChip("turning", rate_dps=math.nan),
        lambda: VirtualChip(boot_time=-1.0),
        lambda: VirtualChip().inject_fault("melt"),
        lambda: VirtualChip().inject_fault("fail", match="both"),
        lambda: VirtualChip().inject_fault("fail", count=0),
        lambda: VirtualChip().fail_for(math.inf),
        lambda: VirtualChip().set_calibration(4, 0, 0, 0),
        lambda: VirtualChip(calibration="slow"),
        lambda: VirtualChip().set_calibration_model("ramp", step=-1.0),
        lambda: VirtualChip(char_timeout=math.nan),
    ],
)
def test_bad_arguments_raise_value_error(make):
    with pytest.raises(ValueError):
        make()
