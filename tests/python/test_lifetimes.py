# SPDX-License-Identifier: MIT
"""How long devices and their callables live: freed by the garbage collector
on a reader thread, readers still running when the interpreter exits,
cycles through reader callbacks, and explicit close()."""

import gc
import threading
import time
import weakref
from concurrent.futures import ThreadPoolExecutor

import pytest

import libnavlet
from conftest import run_python, wait_until

ALL_END = "[navletlib::BNO055] [INFO] Background async reading thread stopped."
RAW_END = "[navletlib::BNO055] [INFO] Background raw async reading thread stopped."
IRQ_END = "[navletlib::BNO055] [INFO] Hardware interrupt waiting thread stopped."


# --- A device freed by the garbage collector on its own reader thread ---------------

COLLECTED_ON_READER = """
    import gc, threading, time, weakref
    import conftest

    lib = conftest._load_sim()
    chip = conftest.Sim(lib).chip()
    gc.disable()  # collect only where this script says
    armed, collected_on = threading.Event(), []

    class Owner:
        def __init__(self):
            self.dev = chip.device()
            assert self.dev.begin()
            self.me = self  # the owner and its device are reachable only through this cycle
            {other}
            self.dev.{start}(200.0, collect)

        def on_data(self, data):
            pass

    def collect(data):
        if armed.is_set() and not collected_on:
            collected_on.append(threading.get_ident())
            gc.collect()  # as if an allocation in the callback had started a collection

    owner = weakref.ref(Owner())
    armed.set()
    deadline = time.monotonic() + 10
    while owner() is not None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert owner() is None, "the cycle was not collected"
    assert collected_on[0] != threading.get_ident()
    time.sleep(0.1)
    print("collected", flush=True)
"""


@pytest.mark.parametrize(
    "start, other, ends",
    [
        ("start_async_reading", "", [ALL_END]),
        # Collected on the raw reader's thread, with a second cycle through
        # the all-data reader's callback (a bound method of the owner).
        ("start_raw_async_reading", "self.dev.start_async_reading(200.0, self.on_data)", [RAW_END, ALL_END]),
    ],
)
def test_device_collected_on_its_own_reader_thread(tmp_path, start, other, ends):
    done = run_python(COLLECTED_ON_READER.format(start=start, other=other), tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "collected\n"
    # Each reader ended once: the one the collection ran on by itself after
    # its callback returned, the other one joined.
    for end in ends:
        assert done.stderr.count(end) == 1, done.stderr


# --- Readers running when the interpreter exits ---------------------------------------

EXIT_WITH_READERS = """
    import atexit, ctypes, time

    # Registered before libnavlet is imported (and registers its own
    # handler), so it runs after that handler.
    @atexit.register
    def line_state():
        exported = ctypes.CDLL(None).navletsim_gpio_exported(7) == 1
        print("exported" if exported else "unexported", flush=True)

    import conftest

    sim = conftest.open_sim()
    device = sim.chip().begun_device()
    calls = []

    def busy(data):
        sum(range(20000))  # the readers keep waiting for the interpreter lock
        calls.append(data)

    device.start_async_reading(500.0, busy)
    device.start_raw_async_reading(500.0, busy)
    device.start_interrupt_driven_reading(7, busy)
    while len(calls) < 30 or not sim.gpio_exported(7):
        sim.inject_edge(7)
        time.sleep(0.002)
    print("running", flush=True)
"""


def test_interpreter_exit_stops_every_reader_first(tmp_path):
    runs = 20
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda i: run_python(EXIT_WITH_READERS, tmp_path), range(runs)))
    for done in results:
        assert done.returncode == 0, done.stderr
        assert "Fatal Python error" not in done.stderr
        assert done.stdout == "running\nunexported\n", done.stderr
        for end in (ALL_END, RAW_END, IRQ_END):
            assert done.stderr.count(end) == 1, done.stderr


# --- Cycles through reader callbacks --------------------------------------------------


class Owner:
    """The common pattern: a device in an attribute, its callback a bound method."""

    def __init__(self, chip, start):
        self.dev = chip.device()
        self.calls = 0
        arg = 29 if start == "start_interrupt_driven_reading" else 100.0  # a GPIO line or a rate
        self.started = getattr(self.dev, start)(arg, self.on_data)

    def on_data(self, data):
        self.calls += 1


READER_STARTS = ["start_async_reading", "start_raw_async_reading", "start_interrupt_driven_reading"]


@pytest.mark.parametrize("start", READER_STARTS)
def test_cycle_through_a_callback_is_collected(sim, start):
    chip = sim.chip()
    owner = Owner(chip, start)
    assert owner.started
    device = weakref.ref(owner.dev)
    getattr(owner.dev, start.replace("start", "stop"))()
    ref = weakref.ref(owner)
    del owner
    gc.collect()
    assert ref() is None
    assert device() is None


def test_cycle_with_a_running_reader_is_collected(sim, watchdog):
    # Collected while the reader runs: the device is closed by the collector
    # (on this thread or on the reader's), and the reader ends.
    chip = sim.chip()
    owner = Owner(chip, "start_raw_async_reading")
    assert owner.dev.begin()
    assert wait_until(lambda: owner.calls >= 3)
    ref = weakref.ref(owner)
    del owner
    assert wait_until(lambda: gc.collect() >= 0 and ref() is None)


def test_a_restart_lets_the_collector_see_only_the_new_callable(sim):
    chip = sim.chip()
    owner = Owner(chip, "start_raw_async_reading")
    owner.dev.stop_raw_async_reading()
    other = Owner(chip, "start_raw_async_reading")  # its own device; only its callable is borrowed
    other.dev.stop_raw_async_reading()
    assert owner.dev.start_raw_async_reading(100.0, other.on_data)
    owner.dev.stop_raw_async_reading()
    ref_owner, ref_other = weakref.ref(owner), weakref.ref(other)
    del owner
    gc.collect()
    assert ref_owner() is None  # its old callable (its own bound method) was released at the restart
    assert ref_other() is not None  # still held by owner's device until that device went away
    del other
    gc.collect()
    assert ref_other() is None


# --- close() and the context manager --------------------------------------------------


def test_close_stops_readers_and_closes_the_bus(sim, capfd):
    chip = sim.chip()
    seen = []
    with chip.device() as dev:
        assert dev.closed is False
        assert dev.begin()
        assert dev.start_raw_async_reading(200.0, seen.append)
        assert wait_until(lambda: len(seen) >= 3)
    assert dev.closed is True
    n = len(seen)
    assert RAW_END in capfd.readouterr().err
    before = chip.transactions()
    time.sleep(0.05)
    assert len(seen) == n  # no callback after close
    assert chip.transactions() == before  # nothing touches the chip any more
    dev.close()  # idempotent
    dev.close()


@pytest.mark.parametrize(
    "call",
    [
        lambda d: d.begin(),
        lambda d: d.get_quaternion(),
        lambda d: d.get_calibration_status(),
        lambda d: d.get_diagnostics(),
        lambda d: d.set_sensor_offsets([0] * 22),
        lambda d: d.enter_suspend_mode(),
        lambda d: d.start_async_reading(50.0, print),
        lambda d: d.stop_interrupt_driven_reading(),
        lambda d: d.log_to_python(),
        lambda d: d.__enter__(),
    ],
)
def test_calls_after_close_raise(call):
    dev = libnavlet.BNO055(0x28, "/dev/i2c-navlet-py-absent")
    dev.close()
    with pytest.raises(ValueError, match="closed"):
        call(dev)


def test_close_drops_the_callables(sim):
    dev = sim.chip().device()
    holder = Owner.__new__(Owner)  # any object with a weak reference
    holder.calls = 0
    assert dev.start_async_reading(50.0, holder.on_data)
    ref = weakref.ref(holder)
    del holder
    assert ref() is not None
    dev.close()
    assert ref() is None


def test_close_from_inside_its_own_callback(sim, capfd, watchdog):
    dev = sim.chip().device()
    assert dev.begin()
    closed = threading.Event()

    def close_me(data):
        dev.close()
        closed.set()

    assert dev.start_async_reading(100.0, close_me)
    assert closed.wait(5)
    assert wait_until(lambda: ALL_END in capfd.readouterr().err)
    assert dev.closed
