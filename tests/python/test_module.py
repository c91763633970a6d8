# SPDX-License-Identifier: MIT
"""The module as a whole: registration order, docstrings, exported symbols,
version, and the type stub package shipped with it."""

import ast
import re
import subprocess
import sys
from pathlib import Path

import pytest

import libnavlet

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "python" / "libnavlet-stubs" / "__init__.pyi"

OPMODES = ["Config", "AccOnly", "MagOnly", "GyroOnly", "AccMag", "AccGyro", "MagGyro", "AMG",
           "IMUPlus", "Compass", "M4G", "NDOF_FMC_Off", "NDOF"]  # fmt: skip
PLACEMENTS = [f"P{i}" for i in range(8)]
SENSOR_SETTINGS = ["AccelRange", "AccelBandwidth", "AccelPowerMode", "GyroRange", "GyroBandwidth",
                   "GyroPowerMode", "MagDataRate", "MagOperationMode", "MagPowerMode", "AccelConfig",
                   "GyroConfig", "MagConfig"]  # fmt: skip
MOTION_EVENTS = ["MotionEvent", "NoMotionKind", "MotionAxes", "AnyMotionConfig", "NoMotionConfig",
                 "HighGConfig", "GyroAnyMotionConfig", "GyroHighRateAxis", "GyroHighRateConfig"]  # fmt: skip
MOTION_SET_DOC = (
    "Record the event's settings, converted to the chip's codes with the scale of the sensor's "
    "range in effect, and write them through CONFIG mode (about 50 ms); begin() and every "
    "reconnection write them again. ValueError, naming the field, for a value that does not "
    "fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g "
    "(high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps "
    "of range/2000 degrees/s."
)
MOTION_GET_DOC = "The settings the chip holds now, converted with the ranges it holds, or None."
SET_DOC = (
    "Record the sensor's settings and write them through CONFIG mode (about 50 ms); begin() and "
    "every reconnection write them again. ValueError for a field the chip does not define. In "
    "the fusion modes the chip's fusion sets the sensors itself: a setting takes effect in the "
    "non-fusion modes (ACCONLY to AMG), and set_mode() into one of them writes it again."
)
GET_DOC = "The settings the chip holds now (the fusion's own in a fusion mode), or None."

DEVICE_METHODS = [
    ("begin", None),
    ("reset", None),
    ("set_mode", None),
    ("get_mode", None),
    ("set_ext_crystal_use", None),
    ("set_axis_remap",
     "Set axis remapping (P0-P7 per datasheet Table 3-37). Must call in CONFIGMODE or will auto-switch."),
    ("set_axis_sign", "Set axis sign remapping (P0-P7 per datasheet Table 3-37)."),
    ("set_data_ready_interrupts",
     "Route data-ready interrupts to the chip's INT pin: sources is a mask of DATA_READY_ACCEL, "
     "DATA_READY_MAG and DATA_READY_GYRO (0: off). Restored by begin and after a reconnection; "
     "the IRQ-driven reader clears the interrupt after each edge's reading."),
    ("set_accel_config", SET_DOC),
    ("get_accel_config", GET_DOC),
    ("set_gyro_config", SET_DOC),
    ("get_gyro_config", GET_DOC),
    ("set_mag_config", SET_DOC),
    ("get_mag_config", GET_DOC),
    *[(f"{verb}_{event}", MOTION_SET_DOC if verb == "set" else MOTION_GET_DOC)
      for event in ("any_motion", "no_motion", "high_g", "gyro_any_motion", "gyro_high_rate")
      for verb in ("set", "get")],
    ("enable_motion_event",
     "Enable (or disable) a MotionEvent and route it to the INT pin, beside the data-ready "
     "sources; recorded and written again by begin() and after a reconnection."),
    ("is_motion_event_enabled", "Whether the chip holds the event enabled and routed to the INT pin."),
    ("start_motion_event_reading",
     "Start the motion event reader: on each rising edge of the INT pin (sysfs gpio_pin, a GPIO "
     "chip and line offset, or a line name) it reads INT_STA, clears the interrupt and calls "
     "callback(MotionEvent, timestamp_ns) once per event, on its own thread with the GIL held "
     "(timestamp_ns: CLOCK_MONOTONIC, the edge's kernel time stamp on a GPIO chip line). False when "
     "it already runs or the interrupt-driven reader runs: one reader of the INT pin at a time."),
    ("stop_motion_event_reading", "Stop the motion event reader; a wait for an edge ends at once."),
    ("interrupt_line_error",
     "Why the INT line named by the last start of the interrupt-driven or motion event reader could "
     "not be had (a missing chip, line or value file, a line another program holds, 'Permission "
     "denied' with the device's path), or why that reader lost it while running (its GPIO chip "
     "removed; the reader then ends by itself); None while the line is fine. A start opens its "
     "line before it returns, so this is set as soon as the start returns."),
    ("get_accelerometer", None),
    ("get_magnetometer", None),
    ("get_gyroscope", None),
    ("get_euler_angles", None),
    ("get_linear_acceleration", None),
    ("get_gravity", None),
    ("get_quaternion", None),
    ("get_temperature", None),
    ("get_raw_sensor_data", None),
    ("get_all_data",
     "Single 45-byte burst read returning all sensor outputs atomically. "
     "8x fewer I2C transactions vs reading sensors individually."),
    ("get_calibration_status", None),
    ("get_diagnostics", None),
    ("get_link_health",
     "The link's health in numbers: transactions, retries, refused readings by check, freezes, "
     "reconnections and the polling readers' pace. Never touches the bus."),
    ("read_twice",
     "Read-twice mode: every burst of the outputs read twice, delivered only when both agree."),
    ("get_chip_info", "The chip's identities and revisions (one read), or None."),
    ("get_self_test_result",
     "The last self-test's result (the power-on one unless run_self_test() ran since), or None."),
    ("get_system_status", "What the chip is doing now, or None."),
    ("get_system_error", "The chip's error code, or None."),
    ("get_unique_id", "The chip's 16-byte unique identifier (register page 1, selected for about 10 ms), or None."),
    ("run_self_test",
     "Run the chip's self-test through CONFIG mode and back (at most 1.5 s); None when it could not run or be read."),
    ("save_calibration_file", None),
    ("load_calibration_file", None),
    ("enable_auto_calibration", None),
    ("disable_auto_calibration", None),
    ("get_sensor_offsets", None),
    ("set_sensor_offsets", None),
    ("enter_suspend_mode", None),
    ("enter_normal_mode", None),
    ("start_async_reading",
     "Start background async polling at rate_hz Hz. Callback(AllData) called from C++ thread with GIL held."),
    ("stop_async_reading", "Stop the background async reading thread."),
    ("start_raw_async_reading",
     "Start background raw burst async reading at rate_hz Hz. Callback(RawSensorData) called from C++ thread."),
    ("stop_raw_async_reading", "Stop the background raw async reading thread."),
    ("start_interrupt_driven_reading",
     "Start GPIO IRQ-driven reading on gpio_pin (libgpiod). Callback(RawSensorData) fires on rising edge."),
    ("stop_interrupt_driven_reading", "Stop the GPIO IRQ-driven reading thread."),
    ("start_async_reading_timed",
     "start_async_reading, with callback(AllData, timestamp_ns): CLOCK_MONOTONIC nanoseconds "
     "(time.monotonic_ns()) taken as the reading's bus transaction completed."),
    ("start_raw_async_reading_timed",
     "start_raw_async_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC nanoseconds "
     "(time.monotonic_ns()) taken as the reading's bus transaction completed."),
    ("start_interrupt_driven_reading_timed",
     "start_interrupt_driven_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC "
     "nanoseconds (time.monotonic_ns()) of the edge on a GPIO line."),
    # Beyond the device's own operations: lifetime and logging.
    ("close",
     "Stop the readers, close the bus and free the device. Idempotent; any later call raises ValueError."),
    ("closed", "True once close() has run."),
    ("log_to_python",
     "Send this device's messages to the 'libnavlet' logger of Python's logging (INFO, WARNING, ERROR) "
     "instead of standard error; False restores standard error. Messages are emitted on a thread of the "
     "module, shortly after the library logs them."),
]  # fmt: skip


def docstring(function):
    """The docstring pybind11 appends after the generated signature, or None;
    of an overloaded function, that of its first form."""
    doc = function.__doc__
    if "\nOverloaded function.\n" in doc:
        doc = doc.split("\n\n1. ", 1)[1].split("\n\n2. ", 1)[0]
    parts = doc.split("\n\n", 1)
    return parts[1].strip() if len(parts) == 2 else None


def parameters(function):
    """Parameter names from the signature line pybind11 generates."""
    line = function.__doc__.split("\n", 1)[0]
    inner = line[line.index("(") + 1 : line.rindex(" -> ")]
    inner = inner[:-1] if inner.endswith(")") else inner  # the list's own ")", not a default's
    names, depth, start = [], 0, 0
    for i, ch in enumerate(inner + ","):
        depth += ch in "[(" and 1 or ch in "])" and -1 or 0
        if ch == "," and depth == 0:
            names.append(inner[start:i].split(":")[0].strip())
            start = i + 1
    return [n for n in names if n]


def test_module_docstring():
    assert libnavlet.__doc__ == "Python bindings for libnavlet-linux C++ library"


def test_registration_order():
    public = [name for name in vars(libnavlet) if not name.startswith("_")]
    assert public == (
        ["OpMode", *OPMODES, "AxisMapConfig", *PLACEMENTS, "AxisMapSign", "Vector3", "Quaternion",
         "CalibrationStatus", "Diagnostics", "RawSensorData", "AllData", "SystemStatus", "SystemErrorCode",
         "ChipInfo", "SelfTestResult", "RefusedReadings", "ReaderPace", "LinkHealth", *SENSOR_SETTINGS, *MOTION_EVENTS, "UARTConfig", "BNO055",
         "to_euler_degrees", "VirtualChip", "StartedVirtualChip", "set_callback_error_handler",
         "get_callback_error_handler", "DATA_READY_ACCEL", "DATA_READY_MAG", "DATA_READY_GYRO"]
    )  # fmt: skip
    methods = [name for name in vars(libnavlet.BNO055) if not name.startswith("_")]
    assert methods == [name for name, _ in DEVICE_METHODS]


@pytest.mark.parametrize("name, doc", DEVICE_METHODS, ids=[n for n, _ in DEVICE_METHODS])
def test_method_docstrings(name, doc):
    member = getattr(libnavlet.BNO055, name)
    if isinstance(member, property):
        assert member.__doc__ == doc
    else:
        assert docstring(member) == doc


def test_other_docstrings():
    assert docstring(libnavlet.to_euler_degrees) == "Convert Quaternion to Euler angles in degrees"
    assert libnavlet.BNO055.__doc__ is None
    # Two constructors: the I2C one of old, without a docstring, and the serial one.
    lines = libnavlet.BNO055.__init__.__doc__.splitlines()
    assert lines[:3] == ["__init__(*args, **kwargs)", "Overloaded function.", ""]
    assert lines[3].startswith("1. __init__(self: libnavlet.BNO055, address: ")
    assert lines[3].endswith("= 40, device: str = '/dev/i2c-1') -> None")
    assert lines[5:7] == ["2. __init__(self: libnavlet.BNO055, config: libnavlet.UARTConfig) -> None", ""]
    assert lines[7] == "A chip on a serial port (UART register protocol)."


def test_result_records_live_in_the_module_only():
    for name in ("RawSensorData", "AllData", "UARTConfig", "Offsets"):
        assert not hasattr(libnavlet.BNO055, name)
    assert not hasattr(libnavlet, "Offsets")


def test_only_the_init_function_is_exported():
    path = libnavlet.__file__
    symbols = subprocess.run(
        ["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True
    ).stdout.split()
    assert [s for s in symbols if not re.fullmatch(r"[0-9a-f]+|[A-Za-z]", s)] == ["PyInit_libnavlet"]
    # self-contained: the library is linked in, not loaded beside it
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
    assert needed and not [lib for lib in needed if "navlet" in lib]


def test_version_is_the_project_version():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    project = re.search(r"project\(navlet\s+VERSION\s+([0-9][0-9.]*)", cmake)
    assert project is not None
    assert libnavlet.__version__ == project.group(1)
    if sys.version_info >= (3, 11):
        import tomllib

        # The wheel's metadata takes its version from CMakeLists.txt with this regex.
        config = tomllib.loads((ROOT / "pyproject.toml").read_text())
        regex = config["tool"]["scikit-build"]["metadata"]["version"]["regex"]
        assert re.search(regex, cmake).group("value") == libnavlet.__version__


# --- The stub ---------------------------------------------------------------------


def _stub():
    return ast.parse(STUB.read_text())


def _stub_names(body):
    names = {}
    for node in body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names[node.target.id] = node
        elif isinstance(node, ast.Assign):
            names.update({t.id: node for t in node.targets if isinstance(t, ast.Name)})
    return names


def test_stub_package_is_shipped():
    cmake = (ROOT / "python" / "CMakeLists.txt").read_text()
    assert re.search(r"install\(FILES \$\{NAVLET_STUB_FILE\}\s+DESTINATION \S+/libnavlet-stubs", cmake)
    assert "generate_stubs.py" in cmake


def test_stub_names_match_the_module():
    tree = _stub()
    top = _stub_names(tree.body)
    runtime = {n for n in vars(libnavlet) if not n.startswith("_")} | {"__version__"}
    assert set(top) == runtime
    assert ast.get_docstring(tree) == libnavlet.__doc__

    for name, node in top.items():
        obj = getattr(libnavlet, name)
        if isinstance(node, ast.ClassDef):
            members = _stub_names(node.body)
            public = {n for n in members if not n.startswith("_")}
            # A subclass's stub states what it adds or overrides.
            inherited = set().union(*(dir(base) for base in obj.__bases__))
            own = {n for n in dir(obj) if n in vars(obj) or n not in inherited}
            assert public == {n for n in own if not n.startswith("_")}, name
            for member_name, member in members.items():
                if isinstance(member, ast.FunctionDef) and (
                    member_name == "__init__" or not member_name.startswith("_")
                ):
                    _check_function(member, getattr(obj, member_name), f"{name}.{member_name}")
        elif isinstance(node, ast.FunctionDef):
            _check_function(node, obj, name)


def _check_function(node, function, label):
    if node.decorator_list:  # properties carry no signature line
        return
    assert [a.arg for a in node.args.args] == parameters(function), label
    assert ast.get_docstring(node) == docstring(function), label
