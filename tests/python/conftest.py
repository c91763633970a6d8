# SPDX-License-Identifier: MIT
"""Fixtures of the Python module tests: the virtual chip, driven through ctypes.

The chip and the fake I2C/GPIO device files live in libnavletsim_preload.so,
which must be in LD_PRELOAD when the interpreter starts (loading it later
intercepts nothing). ctest sets that up; by hand:

    LD_PRELOAD=build/sim/libnavletsim_preload.so \
    PYTHONPATH=build/python/module python3 -m pytest tests/python
"""

import ctypes
import faulthandler
import itertools
import os
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import libnavlet

HERE = Path(__file__).resolve().parent

# Kept short so that a begin costs the library's own waits only.
BOOT_MS = 30

FAULT_FAIL = 0
MATCH_ANY, MATCH_READS, MATCH_WRITES = 0, 1, 2
BUS_ANY = -1


class Fault(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("count", ctypes.c_int),
        ("match", ctypes.c_int),
        ("reg", ctypes.c_int),
        ("bus", ctypes.c_int),
        ("errno_value", ctypes.c_int),
        ("status", ctypes.c_int),
        ("delay_ms", ctypes.c_int),
        ("rate", ctypes.c_double),
        ("skip", ctypes.c_int),
        ("byte", ctypes.c_int),
    ]


class WriteRow(ctypes.Structure):
    _fields_ = [
        ("t_ms", ctypes.c_double),
        ("page", ctypes.c_uint8),
        ("reg", ctypes.c_uint8),
        ("ignored", ctypes.c_uint8),
        ("len", ctypes.c_uint8),
        ("data", ctypes.c_uint8 * 64),
    ]


_SIGNATURES = {
    "navletsim_chip_create": ([], ctypes.c_void_p),
    "navletsim_chip_set_boot_time_ms": ([ctypes.c_void_p, ctypes.c_uint], ctypes.c_int),
    "navletsim_chip_set_scenario": ([ctypes.c_void_p, ctypes.c_int, ctypes.c_double], ctypes.c_int),
    "navletsim_chip_set_calibration_levels": ([ctypes.c_void_p] + [ctypes.c_int] * 4, ctypes.c_int),
    "navletsim_chip_set_output_override": (
        [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_char_p, ctypes.c_size_t],
        ctypes.c_int,
    ),
    "navletsim_chip_clear_output_overrides": ([ctypes.c_void_p], ctypes.c_int),
    "navletsim_fault_init": ([ctypes.POINTER(Fault)], None),
    "navletsim_chip_fail_for_ms": ([ctypes.c_void_p, ctypes.POINTER(Fault), ctypes.c_uint], ctypes.c_int),
    "navletsim_chip_clear_faults": ([ctypes.c_void_p], ctypes.c_int),
    "navletsim_chip_peek": ([ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint8], ctypes.c_int),
    "navletsim_chip_mode": ([ctypes.c_void_p], ctypes.c_int),
    "navletsim_chip_restart": ([ctypes.c_void_p], ctypes.c_int),
    "navletsim_chip_log_size": ([ctypes.c_void_p], ctypes.c_long),
    "navletsim_chip_last_writes": ([ctypes.c_void_p, ctypes.POINTER(WriteRow), ctypes.c_size_t], ctypes.c_long),
    "navletsim_i2c_register": ([ctypes.c_char_p, ctypes.c_void_p, ctypes.c_uint8], ctypes.c_int),
    "navletsim_i2c_set_present": ([ctypes.c_char_p, ctypes.c_int], ctypes.c_int),
    "navletsim_gpio_enable": ([ctypes.c_int], ctypes.c_int),
    "navletsim_gpio_inject_edge": ([ctypes.c_int], ctypes.c_int),
    "navletsim_gpio_exported": ([ctypes.c_int], ctypes.c_int),
    "navletsim_gpio_opened_count": ([], ctypes.c_long),
    "navletsim_gpio_opened_at": ([ctypes.c_long, ctypes.c_char_p, ctypes.c_size_t], ctypes.c_int),
    "navletsim_gpiochip_add": ([ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint, ctypes.c_char_p], ctypes.c_int),
    "navletsim_gpiochip_remove": ([ctypes.c_char_p], ctypes.c_int),
    "navletsim_gpiochip_inject_edge": ([ctypes.c_char_p, ctypes.c_uint], ctypes.c_int),
    "navletsim_gpiochip_line_consumer": (
        [ctypes.c_char_p, ctypes.c_uint, ctypes.c_char_p, ctypes.c_size_t],
        ctypes.c_int,
    ),
    "navletsim_int_wire_create": ([ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint], ctypes.c_void_p),
    "navletsim_int_wire_destroy": ([ctypes.c_void_p], None),
}


def _load_sim():
    """The preloaded library's C interface, or None when it is not preloaded."""
    process = ctypes.CDLL(None)
    if not hasattr(process, "navletsim_chip_create"):
        return None
    for name, (args, result) in _SIGNATURES.items():
        function = getattr(process, name)
        function.argtypes = args
        function.restype = result
    return process


class Chip:
    """One virtual chip behind its own fake I2C device file."""

    def __init__(self, lib, path):
        self.lib = lib
        self.path = path
        self.handle = lib.navletsim_chip_create()
        assert self.handle
        assert lib.navletsim_chip_set_boot_time_ms(self.handle, BOOT_MS) == 0
        assert lib.navletsim_i2c_register(path.encode(), self.handle, 0x28) == 0

    def device(self):
        return libnavlet.BNO055(0x28, self.path)

    def begun_device(self):
        """A device on this chip, brought up."""
        dev = self.device()
        assert dev.begin()
        return dev

    def peek(self, reg, page=0):
        return self.lib.navletsim_chip_peek(self.handle, page, reg)

    def mode(self):
        return self.lib.navletsim_chip_mode(self.handle)

    def restart(self):
        """A restart behind the library's back, over before the next transaction."""
        assert self.lib.navletsim_chip_restart(self.handle) == 0

    def set_scenario(self, scenario, rate_dps=0.0):
        assert self.lib.navletsim_chip_set_scenario(self.handle, scenario, rate_dps) == 0

    def set_calibration(self, sys_, gyro, accel, mag):
        assert self.lib.navletsim_chip_set_calibration_levels(self.handle, sys_, gyro, accel, mag) == 0

    def override(self, reg, data):
        data = bytes(data)
        assert self.lib.navletsim_chip_set_output_override(self.handle, reg, data, len(data)) == 0

    def clear_overrides(self):
        self.lib.navletsim_chip_clear_output_overrides(self.handle)

    def fail_for(self, ms, match=MATCH_ANY, reg=-1):
        """Refuse every matching transaction for `ms` milliseconds."""
        fault = Fault()
        self.lib.navletsim_fault_init(ctypes.byref(fault))
        fault.kind, fault.match, fault.reg, fault.bus = FAULT_FAIL, match, reg, BUS_ANY
        assert self.lib.navletsim_chip_fail_for_ms(self.handle, ctypes.byref(fault), ms) == 0

    def clear_faults(self):
        self.lib.navletsim_chip_clear_faults(self.handle)

    def set_present(self, present):
        assert self.lib.navletsim_i2c_set_present(self.path.encode(), int(present)) == 0

    def transactions(self):
        return self.lib.navletsim_chip_log_size(self.handle)

    def writes(self, last=256):
        """The last `last` writes the chip received, as (page, reg, bytes)."""
        rows = (WriteRow * last)()
        n = self.lib.navletsim_chip_last_writes(self.handle, rows, last)
        return [(r.page, r.reg, bytes(r.data[: r.len])) for r in rows[:n]]


class Sim:
    def __init__(self, lib):
        self.lib = lib
        self._numbers = itertools.count()

    def chip(self, scenario=None):
        path = f"/dev/i2c-navlet-py-{os.getpid()}-{next(self._numbers)}"
        chip = Chip(self.lib, path)
        if scenario is not None:
            chip.set_scenario(scenario)
        return chip

    def inject_edge(self, pin):
        assert self.lib.navletsim_gpio_inject_edge(pin) == 0

    def gpio_exported(self, pin):
        return self.lib.navletsim_gpio_exported(pin) == 1

    def line_consumer(self, chip_path, offset):
        """The consumer holding a line of an emulated GPIO chip, or None when it is free."""
        buf = ctypes.create_string_buffer(64)
        held = self.lib.navletsim_gpiochip_line_consumer(chip_path.encode(), offset, buf, len(buf))
        return buf.value.decode() if held == 1 else None

    def gpio_opened(self):
        paths = []
        buf = ctypes.create_string_buffer(256)
        for i in range(self.lib.navletsim_gpio_opened_count()):
            if self.lib.navletsim_gpio_opened_at(i, buf, len(buf)) == 0:
                paths.append(buf.value.decode())
        return paths


def open_sim():
    """The preloaded virtual chips with the fake sysfs GPIO tree switched on (the
    host's /sys/class/gpio is never touched); also for scripts run by run_python."""
    lib = _load_sim()
    if lib is None:
        pytest.fail(
            "libnavletsim_preload.so is not preloaded: run the suite through ctest or "
            "scripts/test, or start the interpreter with LD_PRELOAD set to it"
        )
    assert lib.navletsim_gpio_enable(1) == 0
    return Sim(lib)


@pytest.fixture(scope="session")
def sim():
    return open_sim()


@pytest.fixture(scope="module")
def chip(sim):
    return sim.chip()


@pytest.fixture(scope="module")
def device(chip):
    """A device on its own virtual chip, brought up once per test module."""
    return chip.begun_device()


def uart_fixtures(*begin_args, scenario="still", **chip_options):
    """The `chip` and `imu` fixtures of a module whose tests share one device:
    a VirtualChip behind a pseudo-terminal, and a device on it brought up by
    begin(*begin_args). A module takes them with `chip, imu = uart_fixtures(...)`."""

    @pytest.fixture(scope="module")
    def chip():
        with libnavlet.VirtualChip(scenario, boot_time=0.03, **chip_options) as chip:
            yield chip

    @pytest.fixture(scope="module")
    def imu(chip):
        with libnavlet.BNO055(libnavlet.UARTConfig(device=chip.path)) as imu:
            assert imu.begin(*begin_args)
            yield imu

    return chip, imu


def run_python(script, tmp_path, timeout=60):
    """Runs `script` in a fresh interpreter with the module and the preloaded
    virtual chip; `conftest` is importable there."""
    with open("/proc/self/maps") as maps:
        preload = next(line.split()[-1] for line in maps if "libnavletsim_preload" in line)
    env = dict(
        os.environ,
        LD_PRELOAD=preload,
        PYTHONPATH=os.pathsep.join([os.path.dirname(libnavlet.__file__), str(HERE)]),
    )
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script)],
        capture_output=True, text=True, timeout=timeout, cwd=tmp_path, env=env,
    )  # fmt: skip


_real_stderr = None


def pytest_configure(config):
    # Output capture is suspended here: keep the terminal's stderr for the
    # watchdog, whose report must survive the process being ended.
    global _real_stderr
    _real_stderr = os.dup(2)


@pytest.fixture
def watchdog():
    """Turns a deadlock into a failure: after 30 s every thread's stack goes
    to stderr and the process ends."""
    faulthandler.dump_traceback_later(30, exit=True, file=_real_stderr)
    yield
    faulthandler.cancel_dump_traceback_later()


# The ceiling only ends a wait that will never succeed; a loaded machine (a
# sanitizer build and a CPU hog beside the suite) took over 5 s for a reader's
# first failed burst to reach the log.
def wait_until(predicate, timeout=60.0, interval=0.005):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()
