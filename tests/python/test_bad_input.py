# SPDX-License-Identifier: MIT
"""Bad input through the Python module, generated with hypothesis: offset
blocks of every shape, file names with any character, numbers of any size
where a small one is expected. Each gets its defined result (a TypeError
before the library is called, or the library's own answer) and the device
keeps working afterwards."""

import math
import os

import pytest

pytest.importorskip("hypothesis")
from hypothesis import example, given, settings, strategies as st  # noqa: E402

import libnavlet  # noqa: E402

OFFSETS = 0x55
SETTINGS = settings(max_examples=40, deadline=None, database=None)

ints = st.integers(min_value=-(2**70), max_value=2**70)
not_ints = st.one_of(st.floats(allow_nan=True), st.text(max_size=2), st.none(), st.lists(st.integers(), max_size=1))
blocks = st.one_of(
    st.lists(st.integers(0, 255), min_size=22, max_size=22),
    st.lists(st.integers(0, 255), min_size=22, max_size=22).map(tuple),
    st.lists(ints, max_size=40),
    st.lists(st.one_of(st.integers(0, 255), not_ints), min_size=22, max_size=22),
)


def is_block(data):
    return len(data) == 22 and all(isinstance(v, int) and 0 <= v <= 255 for v in data)


def chip_block(chip):
    return [chip.peek(OFFSETS + i) for i in range(22)]


@SETTINGS
@given(data=blocks)
def test_offset_blocks_of_any_shape(device, chip, data):
    before_block, before_traffic = chip_block(chip), chip.transactions()
    if is_block(data):
        device.set_sensor_offsets(data)
        assert chip_block(chip) == list(data)
        assert device.get_sensor_offsets() == list(data)
    else:
        with pytest.raises(TypeError):
            device.set_sensor_offsets(data)
        assert chip.transactions() == before_traffic, "refused before reaching the library"
        assert chip_block(chip) == before_block


names = st.text(
    alphabet=st.characters(blacklist_categories=("Cs",), blacklist_characters="/"), min_size=1, max_size=60
).filter(lambda n: n not in (".", ".."))


@SETTINGS
@given(name=names)
@example(name="imu.cal\0.bak")
@example(name="n" * 251 + ".cal")  # the longest name an entry can have
def test_calibration_file_names(device, tmp_path_factory, name):
    folder = tmp_path_factory.mktemp("names")
    path = os.path.join(folder, name)
    if "\0" in name:
        # The system would see only the part before the zero byte: refused.
        for call in (device.save_calibration_file, device.load_calibration_file, device.enable_auto_calibration):
            with pytest.raises(ValueError, match="null byte"):
                call(path)
        assert os.listdir(folder) == []
    else:
        assert device.save_calibration_file(path) is True
        assert os.listdir(folder) == [name]
        assert os.path.getsize(path) == 22
        assert device.load_calibration_file(path) is True


@SETTINGS
@given(address=ints)
def test_any_address_number(sim, address):
    if 0 <= address <= 255:
        libnavlet.BNO055(address, "/dev/i2c-navlet-py-never-opened")  # touches no hardware
    else:
        with pytest.raises(TypeError):
            libnavlet.BNO055(address, "/dev/i2c-navlet-py-never-opened")


def usable_rate(rate):
    """A rate whose period is a positive count of nanoseconds in 64 bits;
    a negative one reads without pausing."""
    return math.isfinite(rate) and rate != 0 and 1e9 / abs(rate) < 2**63


@SETTINGS
@given(rate=st.floats(allow_nan=True, allow_infinity=True))
def test_any_reader_rate(device, rate):
    if 1e-11 < abs(rate) < 1e-9:
        return  # the edge of the 64-bit period, decided by rounding
    readings = []
    started = device.start_raw_async_reading(rate, readings.append)
    device.stop_raw_async_reading()
    assert started is usable_rate(rate)
    assert device.get_raw_sensor_data() is not None


@settings(max_examples=15, deadline=None, database=None)
@given(pin=st.one_of(ints, st.integers(-(2**31), 2**31 - 1)))
def test_any_gpio_line_number(device, pin):
    if -(2**31) <= pin < 2**31:
        # A line that cannot be opened ends the worker by itself; stop joins it.
        assert device.start_interrupt_driven_reading(pin, lambda data: None) is True
        device.stop_interrupt_driven_reading()
    else:
        with pytest.raises(TypeError):
            device.start_interrupt_driven_reading(pin, lambda data: None)
    assert device.get_raw_sensor_data() is not None
