# SPDX-License-Identifier: MIT
"""The motion events from Python: settings in a person's units written, read
back and restored by a reconnection and by begin; ValueError naming the field
for values that do not fit; the event reader handing the callback each event
raised by the chip on its INT pin, wired to an emulated GPIO chip line."""

import ctypes
import time

import pytest

import libnavlet
from conftest import wait_until
from libnavlet import (
    AnyMotionConfig,
    GyroHighRateAxis,
    GyroHighRateConfig,
    HighGConfig,
    MotionAxes,
    MotionEvent,
    NoMotionConfig,
    NoMotionKind,
)

GPIO_CHIP = "/dev/gpiochip6"
INT_LINE = 4


@pytest.fixture(scope="module")
def chip(sim):
    return sim.chip()


@pytest.fixture(scope="module")
def imu(chip):
    dev = chip.device()
    assert dev.begin(libnavlet.AMG)  # +-4 g, 2000 degrees/s
    yield dev
    dev.close()


def test_settings_written_read_back_and_restored(imu, chip):
    any_motion = AnyMotionConfig(threshold_mg=156.25, duration_samples=2, axes=MotionAxes(z=False))
    high_rate = GyroHighRateConfig(
        x=GyroHighRateAxis(62.5, 2.5),
        y=GyroHighRateAxis(125.0, 640.0),
        z=GyroHighRateAxis(250.0, 50.0),
        axes=MotionAxes(x=False, y=False),
    )
    imu.set_any_motion(any_motion)
    imu.set_gyro_high_rate(high_rate)
    imu.enable_motion_event(MotionEvent.GyroHighRate)

    def held():
        assert imu.get_any_motion() == any_motion
        assert imu.get_gyro_high_rate() == high_rate
        assert chip.peek(0x11, page=1) == 20
        assert chip.peek(0x1C, page=1) == 4
        assert imu.is_motion_event_enabled(MotionEvent.GyroHighRate)
        assert not imu.is_motion_event_enabled(MotionEvent.AccelHighG)
        return True

    assert held()
    # In a fusion mode a restarted chip is noticed at the next reading, and
    # the device reconnects.
    imu.set_mode(libnavlet.NDOF)
    chip.restart()
    before = imu.get_diagnostics().reconnect_attempts
    assert imu.get_gravity() is None
    assert imu.get_diagnostics().reconnect_attempts == before + 1
    assert held(), "after a reconnection"
    chip.restart()
    assert imu.begin(libnavlet.AMG)
    assert held(), "after begin"
    imu.enable_motion_event(MotionEvent.GyroHighRate, False)


@pytest.mark.parametrize(
    "setter, config, field",
    [
        ("set_any_motion", AnyMotionConfig(threshold_mg=5000.0), "any-motion threshold"),
        ("set_no_motion", NoMotionConfig(NoMotionKind.NoMotion, 40.0, 17), "no-motion duration"),
        ("set_high_g", HighGConfig(duration_ms=1000.0), "high-g duration"),
    ],
)
def test_values_that_do_not_fit_are_refused(imu, chip, setter, config, field):
    before = chip.transactions()
    with pytest.raises(ValueError, match=field):
        getattr(imu, setter)(config)
    assert chip.transactions() == before


def test_event_reader_hands_over_each_event(imu, chip, sim):
    raise_interrupt = sim.lib.navletsim_chip_raise_interrupt
    raise_interrupt.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    raise_interrupt.restype = ctypes.c_int
    assert sim.lib.navletsim_gpiochip_add(GPIO_CHIP.encode(), b"events", 8, b"EV") == 0
    wire = sim.lib.navletsim_int_wire_create(chip.handle, GPIO_CHIP.encode(), INT_LINE)
    assert wire
    events = []
    try:
        imu.enable_motion_event(MotionEvent.AccelAnyMotion)
        imu.enable_motion_event(MotionEvent.AccelHighG)
        assert imu.start_motion_event_reading(GPIO_CHIP, INT_LINE, lambda e, t: events.append((e, t)))
        assert not imu.start_interrupt_driven_reading(GPIO_CHIP, INT_LINE, lambda _: None)
        assert wait_until(lambda: sim.line_consumer(GPIO_CHIP, INT_LINE) == "navlet")
        before = time.monotonic_ns()
        assert raise_interrupt(chip.handle, MotionEvent.AccelHighG.value) == 0
        assert wait_until(lambda: len(events) >= 1)
        assert raise_interrupt(chip.handle, MotionEvent.AccelAnyMotion.value) == 0
        assert wait_until(lambda: len(events) >= 2)
    finally:
        imu.stop_motion_event_reading()
        imu.enable_motion_event(MotionEvent.AccelAnyMotion, False)
        imu.enable_motion_event(MotionEvent.AccelHighG, False)
        sim.lib.navletsim_int_wire_destroy(wire)
        sim.lib.navletsim_gpiochip_remove(GPIO_CHIP.encode())
    assert [e for e, _ in events] == [MotionEvent.AccelHighG, MotionEvent.AccelAnyMotion]
    assert all(type(e) is MotionEvent for e, _ in events)
    assert before < events[0][1] < events[1][1] <= time.monotonic_ns()
    assert sim.line_consumer(GPIO_CHIP, INT_LINE) is None
