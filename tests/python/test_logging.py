# SPDX-License-Identifier: MIT
"""A device's messages in Python's logging, on request: the 'libnavlet'
logger, levels mapped, emitted on a thread of the module."""

import logging
import threading

import pytest

import libnavlet
from conftest import MATCH_READS, wait_until

START = "Starting background raw async reading thread..."
END = "Background raw async reading thread stopped."


class Records(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.lock_ = threading.Lock()
        self.records = []

    def emit(self, record):
        with self.lock_:
            self.records.append(record)

    def messages(self):
        with self.lock_:
            return [(r.levelno, r.getMessage()) for r in self.records]

    def has(self, message):
        return any(text == message for _, text in self.messages())


@pytest.fixture
def records():
    handler = Records()
    logger = logging.getLogger("libnavlet")
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    yield handler
    logger.removeHandler(handler)


def test_levels_are_mapped_and_stderr_stays_quiet(sim, records, capfd):
    chip = sim.chip()
    dev = chip.device()
    dev.log_to_python()
    assert dev.begin()
    assert dev.start_raw_async_reading(200.0, None)
    assert wait_until(lambda: records.has(START))
    chip.fail_for(100, match=MATCH_READS)  # failed bursts: warnings
    assert wait_until(lambda: records.has("Raw burst async read failed"))
    chip.clear_faults()
    dev.stop_raw_async_reading()
    assert wait_until(lambda: records.has(END))
    absent = libnavlet.BNO055(0x28, "/dev/i2c-navlet-py-absent")
    absent.log_to_python()
    assert not absent.begin()
    error = "Failed to open I2C device: /dev/i2c-navlet-py-absent"
    assert wait_until(lambda: records.has(error))
    messages = records.messages()
    assert (logging.INFO, START) in messages
    assert (logging.WARNING, "Raw burst async read failed") in messages
    assert (logging.ERROR, error) in messages
    # The system's reason follows in a message of its own, with what to do.
    level, reason = messages[messages.index((logging.ERROR, error)) + 1]
    assert level == logging.ERROR
    assert reason.startswith("/dev/i2c-navlet-py-absent: No such file or directory (ENOENT): "), reason
    assert "enable the I2C interface" in reason, reason
    assert all(r.name == "libnavlet" for r in records.records)
    assert capfd.readouterr().err == ""

    dev.log_to_python(False)  # back to standard error
    assert dev.start_raw_async_reading(200.0, None)
    dev.stop_raw_async_reading()
    assert f"[navletlib::BNO055] [INFO] {END}\n" in capfd.readouterr().err


def test_only_the_device_that_asked_logs_into_python(sim, records, capfd):
    quiet, loud = sim.chip().device(), sim.chip().device()
    loud.log_to_python(True)
    assert quiet.start_raw_async_reading(200.0, None)
    quiet.stop_raw_async_reading()
    assert capfd.readouterr().err.count(END) == 1
    assert loud.start_raw_async_reading(200.0, None)
    loud.stop_raw_async_reading()
    assert wait_until(lambda: records.has(END))
    assert [text for _, text in records.messages()] == [START, END]


def test_no_deadlock_with_readers_a_busy_caller_and_a_reentrant_handler(sim, watchdog):
    """Readers log on their threads while this thread holds the interpreter
    lock in long calls, and a handler calls back into the device and takes a
    lock a callback also takes."""
    chip = sim.chip()
    dev = chip.device()
    dev.log_to_python()
    shared = threading.Lock()
    seen = []

    class Reentrant(logging.Handler):
        def emit(self, record):
            with shared:
                seen.append(dev.get_diagnostics())

    def callback(data):
        with shared:
            sum(range(5000))

    handler = Reentrant()
    logger = logging.getLogger("libnavlet")
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    try:
        assert dev.begin()
        for _ in range(3):
            assert dev.start_async_reading(200.0, callback)
            assert dev.start_raw_async_reading(200.0, callback)
            chip.fail_for(50, match=MATCH_READS)  # a burst of messages from every reader
            assert dev.reset()  # holds the interpreter lock for the whole initialisation
            dev.stop_async_reading()
            dev.stop_raw_async_reading()
        assert wait_until(lambda: len(seen) >= 12)
    finally:
        logger.removeHandler(handler)
        dev.close()
