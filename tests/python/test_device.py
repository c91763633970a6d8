# SPDX-License-Identifier: MIT
"""The BNO055 class against the virtual chip over the emulated i2c-dev device."""

import re
import struct

import pytest

import libnavlet
from libnavlet import AllData, AxisMapConfig, AxisMapSign, OpMode, Quaternion, RawSensorData, Vector3

OPR_MODE, PWR_MODE, SYS_TRIGGER, AXIS_MAP_CONFIG, AXIS_MAP_SIGN = 0x3D, 0x3E, 0x3F, 0x41, 0x42
OUTPUTS = 0x08
OFFSETS = 0x55
MANUAL = 3  # motion scenario: every output zero unless overridden

GYRO_LSB = 0.00109083077  # rad per LSB (1/16 degree)


# --- Construction ------------------------------------------------------------------


def test_construction_touches_no_hardware(sim):
    libnavlet.BNO055()
    libnavlet.BNO055(0x28, "/dev/i2c-1")
    missing = libnavlet.BNO055(0x28, "/dev/i2c-navlet-py-missing")
    assert missing.begin() is False
    signature = libnavlet.BNO055.__init__.__doc__
    assert re.search(r"\(self: [\w.]+, address: [^,]+ = 40, device: str = '/dev/i2c-1'\)", signature)


@pytest.mark.parametrize(
    "kwargs, answers",
    [
        (lambda p: dict(address=0x28, device=p), True),
        (lambda p: dict(device=p, address=0x28), True),
        (lambda p: dict(device=p), True),
        (lambda p: dict(address=0x29, device=p), False),  # nothing answers there
    ],
    ids=["address, device", "device, address", "default address", "other address"],
)
def test_constructor_keywords(chip, kwargs, answers):
    dev = libnavlet.BNO055(**kwargs(chip.path))
    # A temperature read opens the bus on demand: no begin needed.
    assert (dev.get_temperature() is not None) is answers


@pytest.mark.parametrize(
    "args",
    [(256, "/dev/i2c-navlet-py-x"), (-1, "/dev/i2c-navlet-py-x"), ("0x28", "/dev/i2c-navlet-py-x"),
     (40.0, "/dev/i2c-navlet-py-x"), (0x28, None), (0x28, 5)],
    ids=repr,
)  # fmt: skip
def test_constructor_refuses_bad_arguments(args):
    with pytest.raises(TypeError):
        libnavlet.BNO055(*args)


# --- Bring-up and mode -------------------------------------------------------------


def test_begin_mode_argument_and_reset(sim):
    chip = sim.chip()
    dev = chip.device()
    assert dev.begin(mode=OpMode.IMUPlus) is True
    assert chip.mode() == 8
    with pytest.raises(TypeError):
        dev.begin(8)
    with pytest.raises(TypeError):
        dev.begin(AxisMapSign.P0)
    assert dev.begin() is True  # defaults to NDOF
    assert chip.mode() == 12
    dev.set_mode(OpMode.AMG)
    assert dev.reset() is True  # a new begin in the current mode
    assert chip.mode() == 7 and dev.get_mode() == OpMode.AMG


@pytest.mark.parametrize("mode", [OpMode.Config, OpMode.AccOnly, OpMode.M4G, OpMode.NDOF_FMC_Off, OpMode.NDOF])
def test_set_and_get_mode(device, chip, mode):
    device.set_mode(mode)
    assert chip.mode() == int(mode)
    got = device.get_mode()
    assert type(got) is OpMode and got == mode


def test_set_mode_refuses_plain_integers(device):
    with pytest.raises(TypeError):
        device.set_mode(12)


@pytest.mark.parametrize("n", range(8))
def test_axis_placement(device, chip, n):
    name = f"P{n}"
    device.set_axis_remap(getattr(AxisMapConfig, name))
    device.set_axis_sign(sign=getattr(AxisMapSign, name))
    assert chip.peek(AXIS_MAP_CONFIG) == int(getattr(AxisMapConfig, name))
    assert chip.peek(AXIS_MAP_SIGN) == int(getattr(AxisMapSign, name))
    assert chip.mode() == 12  # the detour through Config returned to NDOF


def test_axis_setters_want_their_own_enumeration(device):
    # The module-level P3 is the AxisMapSign member.
    with pytest.raises(TypeError):
        device.set_axis_remap(libnavlet.P3)
    with pytest.raises(TypeError):
        device.set_axis_sign(AxisMapConfig.P3)
    with pytest.raises(TypeError):
        device.set_axis_sign(2)


def test_external_crystal(device, chip):
    device.set_ext_crystal_use(use_xtal=True)
    assert chip.peek(SYS_TRIGGER) & 0x80
    device.set_ext_crystal_use(False)
    assert not chip.peek(SYS_TRIGGER) & 0x80


def test_suspend_and_wake(device, chip):
    device.enter_suspend_mode()
    assert chip.peek(PWR_MODE) == 0x02
    device.enter_normal_mode()
    assert chip.peek(PWR_MODE) == 0x00
    device.set_mode(OpMode.NDOF)  # suspend leaves the device in Config
    assert chip.mode() == 12


# --- Readings ------------------------------------------------------------------------


def _window():
    """45 bytes from 0x08 with a different value in every component."""
    words = [100, 200, 300,        # accelerometer: 1, 2, 3 m/s²
             160, -320, 480,       # magnetometer: 10, -20, 30 µT
             16, 32, -48,          # gyroscope: 1, 2, -3 °/s
             160, 320, 480,        # Euler heading 10°, roll 20°, pitch 30°
             16384, 0, 8192, -8192,  # quaternion w, x, y, z
             400, 500, 600,        # linear acceleration: 4, 5, 6 m/s²
             700, 800, -900]       # gravity: 7, 8, -9 m/s²
    return struct.pack("<22h", *words) + struct.pack("<b", -5)  # fmt: skip


DEG = 16 * GYRO_LSB  # rad per degree through the chip's factor
EXPECTED = {
    "accel": (1, 2, 3),
    "mag": (10, -20, 30),
    "gyro": (DEG, 2 * DEG, -3 * DEG),
    "euler": (20 * DEG, 30 * DEG, 10 * DEG),  # x roll, y pitch, z heading
    "quat": (1, 0, 0.5, -0.5),
    "linear_accel": (4, 5, 6),
    "gravity": (7, 8, -9),
    "temp": -5,
}


@pytest.fixture
def known_outputs(device, chip):
    # A different value in every component decodes each field on its own,
    # but is no orientation: the fused outputs would disagree with each
    # other, and a fusion mode refuses that. Without fusion (AMG) only the
    # ranges are checked.
    device.set_mode(OpMode.AMG)
    chip.override(OUTPUTS, _window())
    yield
    chip.clear_overrides()
    device.set_mode(OpMode.NDOF)


def _components(value):
    if isinstance(value, Quaternion):
        return (value.w, value.x, value.y, value.z)
    return (value.x, value.y, value.z)


@pytest.mark.parametrize(
    "method, kind, field",
    [
        ("get_accelerometer", Vector3, "accel"),
        ("get_magnetometer", Vector3, "mag"),
        ("get_gyroscope", Vector3, "gyro"),
        ("get_euler_angles", Vector3, "euler"),
        ("get_linear_acceleration", Vector3, "linear_accel"),
        ("get_gravity", Vector3, "gravity"),
        ("get_quaternion", Quaternion, "quat"),
    ],
)
def test_single_readings(device, known_outputs, method, kind, field):
    first = getattr(device, method)()
    assert type(first) is kind
    assert _components(first) == pytest.approx(EXPECTED[field], rel=1e-6)
    # Every call returns a new, independent object.
    first.x = 1234.0
    second = getattr(device, method)()
    assert second is not first and second.x != 1234.0


def test_temperature(device, known_outputs):
    temp = device.get_temperature()
    assert type(temp) is int and temp == -5


def test_burst_readings(device, known_outputs):
    raw = device.get_raw_sensor_data()
    assert type(raw) is RawSensorData
    for field in ("accel", "mag", "gyro"):
        assert _components(getattr(raw, field)) == pytest.approx(EXPECTED[field], rel=1e-6), field

    data = device.get_all_data()
    assert type(data) is AllData
    for field in ("accel", "mag", "gyro", "euler", "linear_accel", "gravity", "quat"):
        assert _components(getattr(data, field)) == pytest.approx(EXPECTED[field], rel=1e-6), field
    assert data.temp == -5
    assert repr(data) == "<AllData accel=(1.000000,2.000000,3.000000) temp=-5>"


def test_calibration_status(device, chip):
    chip.set_calibration(3, 2, 1, 0)
    status = device.get_calibration_status()
    assert repr(status) == "<CalibrationStatus sys=3 gyro=2 accel=1 mag=0>"
    assert status.is_fully_calibrated() is False
    chip.set_calibration(3, 3, 3, 3)
    assert device.get_calibration_status().is_fully_calibrated() is True
    chip.set_calibration(0, 0, 0, 0)


# --- Offsets and calibration files -------------------------------------------------

BLOCK_A = tuple(range(1, 23))
BLOCK_B = tuple(255 - i for i in range(22))


def test_offsets_round_trip(device, chip):
    device.set_sensor_offsets(BLOCK_A)  # a tuple
    assert bytes(chip.peek(r) for r in range(OFFSETS, OFFSETS + 22)) == bytes(BLOCK_A)
    offsets = device.get_sensor_offsets()
    assert type(offsets) is list and offsets == list(BLOCK_A)
    device.set_sensor_offsets(data=list(BLOCK_B))
    assert device.get_sensor_offsets() == list(BLOCK_B)
    assert all(type(b) is int and 0 <= b <= 255 for b in device.get_sensor_offsets())
    assert chip.mode() == 12  # restored after each detour through Config


@pytest.mark.parametrize(
    "data",
    [list(range(21)), list(range(23)), [0] * 21 + [256], [-1] + [0] * 21, "a" * 22, None, [0.0] * 22],
    ids=["21 items", "23 items", "item 256", "item -1", "str", "None", "floats"],
)
def test_set_sensor_offsets_refuses_bad_blocks(device, chip, data):
    before = chip.transactions()
    with pytest.raises(TypeError):
        device.set_sensor_offsets(data)
    assert chip.transactions() == before  # nothing reached the chip


def test_calibration_files(device, chip, tmp_path):
    path = tmp_path / "bno055.cal"
    device.set_sensor_offsets(BLOCK_A)
    assert device.save_calibration_file(str(path)) is True
    assert path.read_bytes() == bytes(BLOCK_A)

    device.set_sensor_offsets(BLOCK_B)
    assert device.load_calibration_file(filepath=str(path)) is True
    assert device.get_sensor_offsets() == list(BLOCK_A)

    short = tmp_path / "short.cal"
    short.write_bytes(bytes(21))
    assert device.load_calibration_file(str(short)) is False
    assert device.load_calibration_file(str(tmp_path / "missing.cal")) is False
    assert device.save_calibration_file(str(tmp_path / "no-such-dir" / "x.cal")) is False
    assert device.get_sensor_offsets() == list(BLOCK_A)  # failed loads wrote nothing


def test_auto_calibration_loads_the_file_at_begin(sim, tmp_path):
    path = tmp_path / "auto.cal"
    path.write_bytes(bytes(BLOCK_B))
    dev = sim.chip().device()
    dev.enable_auto_calibration(str(path))
    assert dev.begin() is True
    assert dev.get_sensor_offsets() == list(BLOCK_B)
    dev.disable_auto_calibration()


# --- A bus that keeps failing ---------------------------------------------------------


@pytest.fixture(scope="module")
def dead(sim):
    """A device that was brought up, then lost its bus for good."""
    chip = sim.chip()
    dev = chip.device()
    assert dev.begin()
    chip.set_present(False)
    return dev


@pytest.mark.parametrize(
    "method, args, expected",
    [
        ("get_accelerometer", (), None),
        ("get_magnetometer", (), None),
        ("get_gyroscope", (), None),
        ("get_euler_angles", (), None),
        ("get_linear_acceleration", (), None),
        ("get_gravity", (), None),
        ("get_quaternion", (), None),
        ("get_temperature", (), None),
        ("get_raw_sensor_data", (), None),
        ("get_all_data", (), None),
        ("get_calibration_status", (), None),
        ("begin", (), False),
        ("reset", (), False),
        ("save_calibration_file", ("{tmp}/dead.cal",), False),
        ("get_mode", (), RuntimeError("Failed to get OPR_MODE")),
        ("get_sensor_offsets", (), RuntimeError("Failed to get sensor offsets")),
        # setters report nothing
        ("set_mode", (OpMode.NDOF,), None),
        ("set_ext_crystal_use", (True,), None),
        ("set_axis_remap", (AxisMapConfig.P1,), None),
        ("set_axis_sign", (AxisMapSign.P1,), None),
        ("set_sensor_offsets", (BLOCK_A,), None),
        ("enter_suspend_mode", (), None),
        ("enter_normal_mode", (), None),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_failing_bus(dead, tmp_path, method, args, expected):
    args = tuple(a.format(tmp=tmp_path) if isinstance(a, str) else a for a in args)
    if isinstance(expected, Exception):
        with pytest.raises(type(expected)) as raised:
            getattr(dead, method)(*args)
        assert str(raised.value) == str(expected)
    else:
        assert getattr(dead, method)(*args) is expected


def test_failing_bus_is_counted(dead):
    dead.get_quaternion()
    diagnostics = dead.get_diagnostics()
    assert diagnostics.read_failures > 0 and diagnostics.reconnect_attempts > 0


def test_a_restarted_chip_is_noticed_and_counted(chip, device):
    """A chip that restarts on its own answers zeros in Config: the fusion
    reading is refused, the restart counted and the configuration restored."""
    device.set_mode(libnavlet.NDOF)
    before = device.get_diagnostics().unexpected_resets
    chip.restart()
    assert device.get_gravity() is None
    assert device.get_diagnostics().unexpected_resets == before + 1
    assert chip.mode() == int(libnavlet.NDOF)
    assert device.get_gravity() is not None
