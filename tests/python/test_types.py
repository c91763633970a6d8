# SPDX-License-Identifier: MIT
"""Value classes, enumerations and module-level names of libnavlet."""

import gc
import math

import pytest

import libnavlet
from libnavlet import (
    AllData,
    AxisMapConfig,
    AxisMapSign,
    CalibrationStatus,
    Diagnostics,
    OpMode,
    Quaternion,
    RawSensorData,
    Vector3,
)

NAN = float("nan")
INF = float("inf")


@pytest.fixture(scope="module")
def calibration(device):
    """A CalibrationStatus as the library hands it out (Python cannot create one)."""
    status = device.get_calibration_status()
    assert isinstance(status, CalibrationStatus)
    return status


@pytest.fixture(scope="module")
def raw(device):
    data = device.get_raw_sensor_data()
    assert isinstance(data, RawSensorData)
    return data


# --- Printed forms -------------------------------------------------------------


def _all_data(accel=(0.0, 0.0, 0.0), temp=0):
    a = AllData()
    a.accel = Vector3(*accel)
    a.temp = temp
    return a


@pytest.mark.parametrize(
    "value, text",
    [
        (Vector3(), "<Vector3 x=0.000000 y=0.000000 z=0.000000>"),
        (Vector3(z=2.5), "<Vector3 x=0.000000 y=0.000000 z=2.500000>"),
        (Vector3(x=-1.25), "<Vector3 x=-1.250000 y=0.000000 z=0.000000>"),
        # printf rounding, the sign of a value that rounds to zero, and the
        # digits of the float (not of the double that was passed in)
        (Vector3(0.1, 16777217, -1e-7), "<Vector3 x=0.100000 y=16777216.000000 z=-0.000000>"),
        (Vector3(1e20), "<Vector3 x=100000002004087734272.000000 y=0.000000 z=0.000000>"),
        (Vector3(INF, -INF, NAN), "<Vector3 x=inf y=-inf z=nan>"),
        (Quaternion(), "<Quaternion w=1.000000 x=0.000000 y=0.000000 z=0.000000>"),
        (Quaternion(0.5, -0.5, 0.25, 3), "<Quaternion w=0.500000 x=-0.500000 y=0.250000 z=3.000000>"),
        (AllData(), "<AllData accel=(0.000000,0.000000,0.000000) temp=0>"),
        (_all_data((1.5, -2, 9.81), -40), "<AllData accel=(1.500000,-2.000000,9.810000) temp=-40>"),
        (_all_data(temp=127), "<AllData accel=(0.000000,0.000000,0.000000) temp=127>"),
    ],
    ids=repr,
)
def test_repr_of_constructible_values(value, text):
    assert repr(value) == text
    assert str(value) == text


def test_repr_of_library_records(calibration, raw):
    calibration.sys, calibration.gyro, calibration.accel, calibration.mag = 3, 2, 1, 0
    assert repr(calibration) == "<CalibrationStatus sys=3 gyro=2 accel=1 mag=0>"
    calibration.mag = 255
    assert str(calibration) == "<CalibrationStatus sys=3 gyro=2 accel=1 mag=255>"

    diagnostics = libnavlet.BNO055(0x28, "/dev/i2c-navlet-py-unused").get_diagnostics()
    assert repr(diagnostics) == "<Diagnostics write_failures=0 read_failures=0 reconnect_attempts=0>"
    diagnostics.write_failures = 2**32 - 1
    diagnostics.reconnect_attempts = 7
    assert str(diagnostics) == (
        "<Diagnostics write_failures=4294967295 read_failures=0 reconnect_attempts=7>"
    )

    raw.accel = Vector3(1, 2, 3)
    raw.mag = Vector3(-4, 5.5, 6)
    raw.gyro = Vector3(0, 0, -0.125)
    assert repr(raw) == (
        "<RawSensorData accel=(1.000000,2.000000,3.000000) mag=(-4.000000,5.500000,6.000000) "
        "gyro=(0.000000,0.000000,-0.125000)>"
    )
    assert str(raw) == repr(raw)


# --- Construction and storage ------------------------------------------------------


def test_constructor_arguments_by_keyword_and_position():
    v = Vector3(z=2.5)
    assert (v.x, v.y, v.z) == (0.0, 0.0, 2.5)
    v = Vector3(1, z=3, y=2)
    assert (v.x, v.y, v.z) == (1.0, 2.0, 3.0)
    q = Quaternion(x=0.5)
    assert (q.w, q.x, q.y, q.z) == (1.0, 0.5, 0.0, 0.0)
    q = Quaternion(0, 1, 2, 3)
    assert (q.w, q.x, q.y, q.z) == (0.0, 1.0, 2.0, 3.0)
    a = AllData()
    assert [getattr(a, n).x for n in ("accel", "mag", "gyro", "euler", "linear_accel", "gravity")] == [0.0] * 6
    assert (a.quat.w, a.quat.x, a.quat.y, a.quat.z, a.temp) == (1.0, 0.0, 0.0, 0.0, 0)


@pytest.mark.parametrize(
    "make",
    [
        CalibrationStatus,
        Diagnostics,
        RawSensorData,
        lambda: Vector3(1, 2, 3, 4),
        lambda: Vector3(w=1),
        lambda: Vector3("1"),
        lambda: Quaternion(None),
        lambda: AllData(1),
    ],
    ids=["CalibrationStatus()", "Diagnostics()", "RawSensorData()", "4 args", "bad keyword", "str", "None", "AllData(1)"],
)
def test_constructions_refused(make):
    with pytest.raises(TypeError):
        make()


@pytest.mark.parametrize(
    "cls, attr",
    [(Vector3, a) for a in "xyz"] + [(Quaternion, a) for a in "wxyz"],
)
def test_float_fields_are_single_precision(cls, attr):
    value = cls()
    setattr(value, attr, 0.1)
    assert getattr(value, attr) == 0.10000000149011612
    setattr(value, attr, 1e39)  # beyond the float range
    assert getattr(value, attr) == INF
    assert getattr(cls(**{attr: 0.1}), attr) == 0.10000000149011612


@pytest.mark.parametrize(
    "target, attr, bad",
    [
        ("calibration", "sys", 256),
        ("calibration", "sys", -1),
        ("calibration", "mag", 1.0),
        ("diagnostics", "read_failures", -1),
        ("diagnostics", "write_failures", 2**32),
        ("all_data", "temp", 128),
        ("all_data", "temp", -129),
        ("all_data", "temp", "1"),
        ("all_data", "accel", Quaternion()),
        ("all_data", "quat", Vector3()),
        ("vector", "x", "1.0"),
        ("vector", "y", None),
    ],
)
def test_out_of_range_attribute_is_refused_and_keeps_value(target, attr, bad, calibration):
    objects = {
        "calibration": calibration,
        "diagnostics": libnavlet.BNO055(0x28, "/dev/i2c-navlet-py-unused").get_diagnostics(),
        "all_data": _all_data((1, 2, 3), temp=-5),
        "vector": Vector3(1, 2, 3),
    }
    obj = objects[target]
    before = repr(obj)
    with pytest.raises(TypeError):
        setattr(obj, attr, bad)
    assert repr(obj) == before


@pytest.mark.parametrize(
    "levels, full",
    [
        ((3, 3, 3, 3), True),
        ((3, 3, 3, 2), False),
        ((2, 3, 3, 3), False),
        ((3, 3, 0, 3), False),
        ((4, 3, 3, 3), False),
        ((3, 3, 3, 255), False),
    ],
)
def test_is_fully_calibrated(calibration, levels, full):
    calibration.sys, calibration.gyro, calibration.accel, calibration.mag = levels
    assert calibration.is_fully_calibrated() is full


@pytest.mark.parametrize(
    "make",
    [lambda: Vector3(1, 2, 3), lambda: Quaternion(1, 2, 3, 4), AllData],
    ids=["Vector3", "Quaternion", "AllData"],
)
def test_equal_contents_are_distinct_and_unequal(make):
    a, b = make(), make()
    assert repr(a) == repr(b)
    assert a != b
    assert not (a == b)
    assert a == a
    assert len({a, b}) == 2  # hashed by identity


# --- Nested attributes: references into the container, copies on assignment ---


@pytest.mark.parametrize(
    "container, attr",
    [("all", n) for n in ("accel", "mag", "gyro", "euler", "linear_accel", "gravity", "quat")]
    + [("raw", n) for n in ("accel", "mag", "gyro")],
)
def test_nested_attribute_is_a_reference(container, attr, raw):
    outer = AllData() if container == "all" else raw
    getattr(outer, attr).x = 1.5
    assert getattr(outer, attr).x == 1.5

    # Assigning a whole value copies it in: later changes of the source
    # leave the container alone, and the reference stays distinct.
    source = type(getattr(outer, attr))()
    source.y = -2.0
    setattr(outer, attr, source)
    source.y = 7.0
    assert getattr(outer, attr).y == -2.0
    assert getattr(outer, attr) is not source


def test_all_data_accel_change_shows_in_repr():
    a = AllData()
    a.accel.x = 1.5
    assert repr(a) == "<AllData accel=(1.500000,0.000000,0.000000) temp=0>"


def test_nested_reference_keeps_its_container_alive():
    inner = AllData().accel  # the AllData itself is referenced nowhere else
    quat = AllData().quat
    inner.x, quat.w = 7.0, -3.0
    gc.collect()
    # Fresh objects would reuse freed memory and overwrite it with defaults.
    crowd = [AllData() for _ in range(1000)]
    assert (inner.x, inner.y, inner.z) == (7.0, 0.0, 0.0)
    assert (quat.w, quat.x) == (-3.0, 0.0)
    assert repr(inner) == "<Vector3 x=7.000000 y=0.000000 z=0.000000>"
    del crowd


# --- Enumerations ------------------------------------------------------------------

OPMODE_TABLE = [
    ("Config", 0), ("AccOnly", 1), ("MagOnly", 2), ("GyroOnly", 3), ("AccMag", 4),
    ("AccGyro", 5), ("MagGyro", 6), ("AMG", 7), ("IMUPlus", 8), ("Compass", 9),
    ("M4G", 10), ("NDOF_FMC_Off", 11), ("NDOF", 12),
]  # fmt: skip
AXIS_CONFIG_TABLE = [("P0", 0x21), ("P1", 0x24), ("P2", 0x24), ("P3", 0x21),
                     ("P4", 0x24), ("P5", 0x21), ("P6", 0x21), ("P7", 0x24)]  # fmt: skip
AXIS_SIGN_TABLE = [("P0", 0x04), ("P1", 0x00), ("P2", 0x06), ("P3", 0x02),
                   ("P4", 0x03), ("P5", 0x01), ("P6", 0x07), ("P7", 0x05)]  # fmt: skip


@pytest.mark.parametrize(
    "enum, table",
    [(OpMode, OPMODE_TABLE), (AxisMapConfig, AXIS_CONFIG_TABLE), (AxisMapSign, AXIS_SIGN_TABLE)],
    ids=["OpMode", "AxisMapConfig", "AxisMapSign"],
)
def test_enumeration_members_in_order(enum, table):
    assert [(name, int(member)) for name, member in enum.__members__.items()] == table
    for name, value in table:
        member = getattr(enum, name)
        assert member.value == value
        assert int(member) == value
        assert enum(value) == member


# Shared values report the first name registered with that value.
@pytest.mark.parametrize(
    "member, name, text, representation",
    [
        (OpMode.NDOF, "NDOF", "OpMode.NDOF", "<OpMode.NDOF: 12>"),
        (OpMode.Config, "Config", "OpMode.Config", "<OpMode.Config: 0>"),
        (AxisMapConfig.P0, "P0", "AxisMapConfig.P0", "<AxisMapConfig.P0: 33>"),
        (AxisMapConfig.P2, "P1", "AxisMapConfig.P1", "<AxisMapConfig.P1: 36>"),
        (AxisMapConfig.P6, "P0", "AxisMapConfig.P0", "<AxisMapConfig.P0: 33>"),
        (AxisMapSign.P7, "P7", "AxisMapSign.P7", "<AxisMapSign.P7: 5>"),
    ],
)
def test_enumeration_names_and_printed_forms(member, name, text, representation):
    assert member.name == name
    assert str(member) == text
    assert repr(member) == representation


@pytest.mark.parametrize(
    "a, b, equal",
    [
        (AxisMapConfig.P2, AxisMapConfig.P1, True),
        (AxisMapConfig.P0, AxisMapConfig.P3, True),
        (AxisMapConfig.P0, AxisMapConfig.P1, False),
        (OpMode(12), OpMode.NDOF, True),
        (OpMode.NDOF, 12, False),
        (AxisMapSign.P1, 0, False),
        (AxisMapSign.P1, OpMode.Config, False),  # same value, other enumeration
        (AxisMapSign.P0, AxisMapConfig.P0, False),
    ],
)
def test_enumeration_equality(a, b, equal):
    assert (a == b) is equal
    assert (a != b) is (not equal)


def test_module_level_names_after_export_values():
    for name, value in OPMODE_TABLE:
        assert getattr(libnavlet, name) == getattr(OpMode, name)
        assert type(getattr(libnavlet, name)) is OpMode
    # AxisMapSign was registered last, so it owns P0..P7.
    for name, value in AXIS_SIGN_TABLE:
        member = getattr(libnavlet, name)
        assert type(member) is AxisMapSign
        assert member == getattr(AxisMapSign, name)
        assert int(member) == value
    assert int(libnavlet.P0) == 4
    assert libnavlet.P0 != AxisMapConfig.P0
    assert libnavlet.NDOF == OpMode.NDOF and int(libnavlet.NDOF) == 12


# --- to_euler_degrees ----------------------------------------------------------------

C45 = math.cos(math.radians(45))


@pytest.mark.parametrize(
    "q, expected",
    [
        (Quaternion(), (0, 0, 0)),
        (Quaternion(0, 0, 0, 0), (0, 0, 0)),
        (Quaternion(0, 1, 0, 0), (180, 0, 0)),
        (Quaternion(0, 0, 0, 1), (0, 0, 180)),
        (Quaternion(0.5, 0.5, 0.5, 0.5), (90, 0, 90)),
        (Quaternion(C45, 0, 0, -C45), (0, 0, 270)),
        (Quaternion(1, 0, 1, 0), (180, 90, 180)),
    ],
    ids=repr,
)
def test_to_euler_degrees(q, expected):
    result = libnavlet.to_euler_degrees(q)
    assert isinstance(result, Vector3)
    assert (result.x, result.y, result.z) == pytest.approx(expected, abs=1e-4)
    assert libnavlet.to_euler_degrees(q=q) is not result


def test_to_euler_degrees_needs_a_quaternion():
    with pytest.raises(TypeError):
        libnavlet.to_euler_degrees(Vector3())
    with pytest.raises(TypeError):
        libnavlet.to_euler_degrees((1, 0, 0, 0))
