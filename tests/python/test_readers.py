# SPDX-License-Identifier: MIT
"""The three background readers delivering to Python callables, and the
interpreter-lock rules around starting, stopping and dropping a device."""

import gc
import sys
import threading
import time
import traceback

import pytest

import libnavlet
from conftest import run_python, wait_until
from libnavlet import AllData, RawSensorData

TURNING = 1
PUMPED_PIN = 17  # receives an edge every few milliseconds during this module
COUNTED_PIN = 23  # receives edges only when a test injects them


def snapshot(data):
    """Every value of a reading, as plain numbers."""
    fields = ("accel", "mag", "gyro", "euler", "linear_accel", "gravity")
    values = [(v.x, v.y, v.z) for v in (getattr(data, f) for f in fields if hasattr(data, f))]
    if isinstance(data, AllData):
        values += [(data.quat.w, data.quat.x, data.quat.y, data.quat.z), data.temp]
    return tuple(values)


class Sink:
    """What the callbacks of one test received, kept apart from the callables
    so that the callables themselves can be dropped by the library."""

    def __init__(self):
        self.items = []
        self.times = []  # time.monotonic() of each call
        self.snapshots = []
        self.threads = set()
        self.dropped = []

    def __len__(self):
        return len(self.items)


class Callback:
    def __init__(self, sink, label="callback", raises=None, work=0):
        self.sink, self.label, self.raises, self.work = sink, label, raises, work

    def __call__(self, data):
        sum(range(self.work))  # holds the GIL on the reader thread
        self.sink.items.append(data)
        self.sink.times.append(time.monotonic())
        self.sink.snapshots.append(snapshot(data))
        self.sink.threads.add(threading.get_ident())
        if self.raises is not None:
            raise self.raises

    def __del__(self):
        # Python code: run without the GIL it would crash the interpreter.
        self.sink.dropped.append(self.label)


# name: (start, stop, first argument, record type)
READERS = {
    "all-data": ("start_async_reading", "stop_async_reading", 50.0, AllData),
    "raw": ("start_raw_async_reading", "stop_raw_async_reading", 50.0, RawSensorData),
    "interrupt": ("start_interrupt_driven_reading", "stop_interrupt_driven_reading", PUMPED_PIN, RawSensorData),
}


class Reader:
    def __init__(self, device, name):
        self.device = device
        self.name = name
        self.start_name, self.stop_name, self.arg, self.record = READERS[name]

    def start(self, callback, arg=None):
        return getattr(self.device, self.start_name)(self.arg if arg is None else arg, callback)

    def stop(self):
        getattr(self.device, self.stop_name)()


@pytest.fixture(scope="module", autouse=True)
def edge_pump(sim):
    """Rising edges on PUMPED_PIN every 5 ms, standing in for the chip's INT line."""
    done = threading.Event()

    def pump():
        while not done.wait(0.005):
            sim.inject_edge(PUMPED_PIN)

    thread = threading.Thread(target=pump, daemon=True)
    thread.start()
    yield
    done.set()
    thread.join()


@pytest.fixture(params=list(READERS))
def reader(request, device):
    r = Reader(device, request.param)
    yield r
    r.stop()


# --- Delivery --------------------------------------------------------------------------


def test_reader_delivers_at_its_rate(reader, chip):
    chip.set_scenario(TURNING, 90.0)  # every reading differs from the last
    sink, other = Sink(), Sink()
    assert reader.start(Callback(sink)) is True
    assert reader.start(Callback(other, "second")) is False
    assert wait_until(lambda: len(sink) >= 30)
    reader.stop()
    count = len(sink)
    # 50 Hz for the pollers, an edge every 5 ms for the interrupt reader: at
    # least 30 a second, as the median gap, which a few stalls of a busy
    # machine do not move
    gaps = sorted(b - a for a, b in zip(sink.times, sink.times[1:]))
    assert gaps[len(gaps) // 2] <= 1 / 30
    assert other.items == [] and other.dropped == ["second"]
    assert all(type(item) is reader.record for item in sink.items)
    assert threading.get_ident() not in sink.threads
    # Each reading is a copy: kept objects do not change with later readings.
    assert [snapshot(item) for item in sink.items] == sink.snapshots
    assert len(set(sink.snapshots)) >= 3
    time.sleep(0.1)
    assert len(sink) == count  # stopped means stopped


def test_timed_reader_passes_monotonic_time_stamps(reader):
    calls = []
    before = time.monotonic_ns()
    timed = getattr(reader.device, reader.start_name + "_timed")
    assert timed(reader.arg, lambda data, stamp: calls.append((data, stamp, time.monotonic_ns()))) is True
    assert reader.start(lambda data: None) is False  # the same reader, whichever form
    try:
        assert wait_until(lambda: len(calls) >= 5)
    finally:
        reader.stop()
    assert all(type(data) is reader.record and type(stamp) is int for data, stamp, _ in calls)
    stamps = [stamp for _, stamp, _ in calls]
    assert stamps[0] > before
    assert all(a < b for a, b in zip(stamps, stamps[1:]))
    assert all(stamp <= delivered for _, stamp, delivered in calls)


def test_interrupt_reader_one_callback_per_edge(device, sim):
    sink = Sink()
    value = f"/sys/class/gpio/gpio{COUNTED_PIN}/value"
    opened = sim.gpio_opened().count(value)
    assert device.start_interrupt_driven_reading(gpio_pin=COUNTED_PIN, callback=Callback(sink)) is True
    try:
        assert wait_until(lambda: sim.gpio_opened().count(value) > opened)
        assert sim.gpio_exported(COUNTED_PIN)
        for n in range(1, 11):
            sim.inject_edge(COUNTED_PIN)
            assert wait_until(lambda: len(sink) >= n, timeout=2.0), f"edge {n}"
        time.sleep(0.2)
        assert len(sink) == 10
    finally:
        device.stop_interrupt_driven_reading()
    assert not sim.gpio_exported(COUNTED_PIN)


def test_interrupt_reader_on_gpio_chip_lines(device, chip, sim):
    """By chip path and offset and by line name: one stamped reading per edge,
    the line released at the stop; then by label on the chip's data-ready
    signal, wired to a line."""
    path = "/dev/gpiochip0"
    assert sim.lib.navletsim_gpiochip_add(path.encode(), b"pinctrl-bcm2711", 54, b"GPIO") == 0
    try:
        for args in ((path, 22), ("GPIO22",)):
            stamps = []
            before = time.monotonic_ns()
            assert device.start_interrupt_driven_reading_timed(*args, lambda _, stamp: stamps.append(stamp))
            try:
                assert wait_until(lambda: sim.line_consumer(path, 22) == "navlet")
                for n in range(1, 4):
                    assert sim.lib.navletsim_gpiochip_inject_edge(path.encode(), 22) == 0
                    assert wait_until(lambda: len(stamps) >= n, timeout=2.0), f"edge {n}"
            finally:
                device.stop_interrupt_driven_reading()
            assert sim.line_consumer(path, 22) is None
            assert len(stamps) == 3
            assert before < stamps[0] < stamps[1] < stamps[2]

        wire = sim.lib.navletsim_int_wire_create(chip.handle, path.encode(), 4)
        assert wire
        readings = []
        try:
            device.set_data_ready_interrupts(libnavlet.DATA_READY_ACCEL)
            assert chip.peek(0x10, page=1) == libnavlet.DATA_READY_ACCEL
            assert device.start_interrupt_driven_reading("pinctrl-bcm2711", 4, readings.append)
            assert wait_until(lambda: len(readings) >= 20)
        finally:
            device.stop_interrupt_driven_reading()
            device.set_data_ready_interrupts(0)
            sim.lib.navletsim_int_wire_destroy(wire)
        assert all(type(r) is RawSensorData for r in readings)
    finally:
        sim.lib.navletsim_gpiochip_remove(path.encode())


def test_interrupt_line_error_is_known_when_the_start_returns(device, sim):
    """A line that cannot be had: the start returns True as for any line,
    the reason is there at once and goes away with the next good start."""
    path = "/dev/gpiochip0"
    assert sim.lib.navletsim_gpiochip_add(path.encode(), b"pinctrl-bcm2711", 54, b"GPIO") == 0
    try:
        assert device.interrupt_line_error() is None
        assert device.start_motion_event_reading(path, 99, lambda *_: None)
        assert device.interrupt_line_error() == f"GPIO line 99 of {path} not found: the chip has 54 lines"
        device.stop_motion_event_reading()
        assert device.start_interrupt_driven_reading(path, 22, lambda _: None)
        assert device.interrupt_line_error() is None
        device.stop_interrupt_driven_reading()
    finally:
        sim.lib.navletsim_gpiochip_remove(path.encode())


@pytest.mark.parametrize("raises", [ValueError("boom-in-callback"), SystemExit(3), KeyboardInterrupt()], ids=repr)
def test_raising_callback_does_not_stop_the_reader(reader, capfd, raises):
    sink = Sink()
    assert reader.start(Callback(sink, raises=raises)) is True
    assert wait_until(lambda: len(sink) >= 20)
    reader.stop()
    err = capfd.readouterr().err
    assert "boom-in-callback" not in err
    assert "Traceback" not in err and "Exception ignored" not in err


@pytest.mark.parametrize("callback", [None, 42, "not callable", object()], ids=repr)
def test_non_callable_callback_fails_silently(reader, chip, capfd, callback):
    before = chip.transactions()
    assert reader.start(callback) is True
    assert wait_until(lambda: chip.transactions() >= before + 10)  # still reading
    reader.stop()
    err = capfd.readouterr().err
    assert "Traceback" not in err and "TypeError" not in err


# --- Callback errors on request --------------------------------------------------------


@pytest.fixture
def handed_over():
    """The exceptions handed to the module's callback error handler during one test."""
    seen = []
    libnavlet.set_callback_error_handler(seen.append)
    yield seen
    libnavlet.set_callback_error_handler(None)


def test_raised_exceptions_reach_the_handler_with_their_traceback(reader, capfd, handed_over):
    sink = Sink()
    assert reader.start(Callback(sink, raises=ValueError("boom-in-callback"))) is True
    assert wait_until(lambda: len(sink) >= 20)  # readings keep coming
    reader.stop()
    assert len(handed_over) == len(sink)  # once per failed call
    error = handed_over[-1]
    assert type(error) is ValueError and str(error) == "boom-in-callback"
    assert traceback.extract_tb(error.__traceback__)[-1].name == "__call__"
    assert capfd.readouterr().err.count("boom-in-callback") == 0


def test_a_callable_that_cannot_be_called_is_reported_as_type_error(reader, chip, handed_over):
    assert reader.start(None) is True
    assert wait_until(lambda: len(handed_over) >= 3)
    reader.stop()
    assert all(type(error) is TypeError for error in handed_over)


def test_a_failing_handler_goes_to_the_unraisable_hook(device, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    libnavlet.set_callback_error_handler(lambda error: 1 / 0)
    sink = Sink()
    try:
        assert device.start_raw_async_reading(100.0, Callback(sink, raises=KeyError("k"))) is True
        assert wait_until(lambda: len(unraisable) >= 3 and len(sink) >= 5)
        device.stop_raw_async_reading()
    finally:
        libnavlet.set_callback_error_handler(None)
    assert unraisable[0].exc_type is ZeroDivisionError


def test_the_handler_is_off_by_default_and_must_be_callable():
    assert libnavlet.get_callback_error_handler() is None
    with pytest.raises(TypeError):
        libnavlet.set_callback_error_handler(42)
    libnavlet.set_callback_error_handler(print)
    assert libnavlet.get_callback_error_handler() is print
    libnavlet.set_callback_error_handler(None)
    assert libnavlet.get_callback_error_handler() is None


def test_all_data_reader_saves_calibration_once_calibrated(device, chip, tmp_path):
    path = tmp_path / "auto.cal"
    device.enable_auto_calibration(str(path))
    chip.set_calibration(3, 3, 3, 3)
    try:
        assert device.start_async_reading(50.0, None) is True
        assert wait_until(path.exists)
    finally:
        device.stop_async_reading()
        device.disable_auto_calibration()
        chip.set_calibration(0, 0, 0, 0)
    assert len(path.read_bytes()) == 22


# --- Interpreter lock and references ---------------------------------------------------


@pytest.mark.parametrize("rate", [0.0, float("nan"), float("inf")], ids=repr)
def test_unusable_rate_is_refused(device, rate):
    sink = Sink()
    for start in ("start_async_reading", "start_raw_async_reading"):
        assert getattr(device, start)(rate, Callback(sink, start)) is False
    assert sink.dropped == ["start_async_reading", "start_raw_async_reading"]


def test_refused_start_drops_its_callable(reader):
    first, second = Sink(), Sink()
    assert reader.start(Callback(first)) is True
    assert wait_until(lambda: len(first) >= 3)
    for _ in range(5):
        assert reader.start(Callback(second, "refused")) is False
    assert second.dropped == ["refused"] * 5  # dropped inside the start, under the GIL
    assert first.dropped == []
    n = len(first)
    assert wait_until(lambda: len(first) > n)  # the first callback stays installed
    assert second.items == []


def test_restart_replaces_the_callable(reader):
    old, new = Sink(), Sink()
    assert reader.start(Callback(old, "old")) is True
    assert wait_until(lambda: len(old) >= 3)
    reader.stop()
    gc.collect()
    assert old.dropped == []  # a stop keeps the callback
    assert reader.start(Callback(new, "new")) is True
    assert old.dropped == ["old"]
    count = len(old)
    assert wait_until(lambda: len(new) >= 3)
    assert len(old) == count


def test_stop_while_callbacks_wait_for_the_lock(reader, watchdog):
    sink = Sink()
    for _ in range(10):
        n = len(sink)
        assert reader.start(Callback(sink, work=20000), arg=500.0 if reader.name != "interrupt" else None) is True
        assert wait_until(lambda: len(sink) > n)
        sum(range(200000))  # hold the GIL on this thread while the reader wants it
        reader.stop()


def test_dropping_a_device_with_three_running_readers(sim, watchdog):
    chip = sim.chip()
    device = chip.device()
    assert device.begin()
    sinks = {name: Sink() for name in READERS}
    for name, (start, _, arg, _) in READERS.items():
        callback = Callback(sinks[name], name, work=50000)
        assert getattr(device, start)(arg * 10 if name != "interrupt" else arg, callback) is True
    del callback
    # The three readers now compete for the GIL nearly all the time.
    assert wait_until(lambda: all(len(s) >= 5 for s in sinks.values()))
    sum(range(200000))

    del device  # joins three threads that keep asking for the GIL
    gc.collect()
    counts = {name: len(s) for name, s in sinks.items()}
    for name, sink in sinks.items():
        assert sink.dropped == [name]
    time.sleep(0.1)
    assert {name: len(s) for name, s in sinks.items()} == counts


def test_interpreter_exits_with_readers_running(tmp_path):
    script = """
        import time
        import conftest

        sim = conftest.open_sim()
        device = sim.chip().begun_device()
        calls = []
        device.start_async_reading(500.0, calls.append)
        device.start_raw_async_reading(500.0, calls.append)
        device.start_interrupt_driven_reading(5, calls.append)
        while len(calls) < 50:
            sim.inject_edge(5)
            time.sleep(0.002)
        print("running", flush=True)
        """
    done = run_python(script, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "running\n"
    assert "Fatal Python error" not in done.stderr
