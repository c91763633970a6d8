#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Rate and jitter of the background readers with a Python callback.

The counterpart of bench_readers' I2cDev cases: the same virtual chip (NDOF,
turning at 30 deg/s) behind the same emulated i2c-dev device, the same 5-s
runs and the same counters, with the callback in Python. The emulated device
lives in libnavletsim_preload.so, which must be preloaded; the script
re-runs itself with LD_PRELOAD and PYTHONPATH set from the build folder.

    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \\
        -DNAVLET_BUILD_BENCH=ON -DNAVLET_BUILD_TESTS=OFF -DNAVLET_BUILD_PYTHON=ON
    ninja -C build-bench bench_readers libnavlet navletsim_preload
    python3 bench/python_readers.py --build build-bench
    build-bench/bench/bench_readers --benchmark_filter=I2cDev

Counters, as bench_readers prints them: rate_hz is callbacks per second
from the first to the last; jit_med_us, jit_p99_us and jit_max_us are the
median, 99th percentile and largest |interval - period| between consecutive
callbacks.
"""

import argparse
import ctypes
import math
import os
import sys
import time

RUN_FOR_S = 5.0
I2C_PATH = "/dev/i2c-navlet-bench-py"
NAVLETSIM_TURNING = 1


def reexec_with_preload(build):
    preload = os.path.abspath(os.path.join(build, "sim", "libnavletsim_preload.so"))
    module = os.path.abspath(os.path.join(build, "python", "module"))
    for path in (preload, module):
        if not os.path.exists(path):
            sys.exit(f"python_readers.py: {path} not found; build the bench folder first (see the top of this file)")
    env = dict(os.environ, LD_PRELOAD=preload, NAVLET_BENCH_PRELOADED="1")
    env["PYTHONPATH"] = module + os.pathsep + env.get("PYTHONPATH", "")
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


def make_device():
    import libnavlet

    sim = ctypes.CDLL(None)
    sim.navletsim_chip_create.restype = ctypes.c_void_p
    sim.navletsim_chip_set_boot_time_ms.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    sim.navletsim_chip_set_scenario.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_double]
    sim.navletsim_i2c_register.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_uint8]
    chip = sim.navletsim_chip_create()
    if not chip:
        sys.exit("python_readers.py: cannot create the virtual chip")
    sim.navletsim_chip_set_boot_time_ms(chip, 30)
    sim.navletsim_chip_set_scenario(chip, NAVLETSIM_TURNING, 30.0)
    if sim.navletsim_i2c_register(I2C_PATH.encode(), chip, 0x28) != 0:
        sys.exit("python_readers.py: cannot register the emulated i2c-dev device")
    device = libnavlet.BNO055(0x28, I2C_PATH)
    device.log_to_python()  # quiet unless logging is configured
    if not device.begin(libnavlet.OpMode.NDOF):
        sys.exit("python_readers.py: begin failed on the emulated i2c-dev device")
    return device


def quantile(values, q):
    ordered = sorted(values)
    index = max(0, math.ceil(q * len(ordered)) - 1)
    return ordered[min(index, len(ordered) - 1)]


def run(device, start, stop, rate):
    times = []
    record = times.append
    start(rate, lambda _reading: record(time.monotonic_ns()))
    time.sleep(RUN_FOR_S)
    stop()
    if len(times) < 2:
        return None
    period_ns = 1e9 / rate
    jitter_us = [abs((b - a) - period_ns) / 1000.0 for a, b in zip(times, times[1:])]
    return {
        "rate_hz": (len(times) - 1) / ((times[-1] - times[0]) / 1e9),
        "jit_med_us": quantile(jitter_us, 0.5),
        "jit_p99_us": quantile(jitter_us, 0.99),
        "jit_max_us": max(jitter_us),
        "samples": len(times),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="the bench build folder (default build-bench)")
    parser.add_argument("--rates", default="100,1000", help="comma-separated rates in Hz (default 100,1000)")
    args = parser.parse_args()
    if os.environ.get("NAVLET_BENCH_PRELOADED") != "1":
        reexec_with_preload(args.build)
    rates = [float(r) for r in args.rates.split(",")]

    device = make_device()
    cases = [
        ("PyRawReaderI2cDev", device.start_raw_async_reading, device.stop_raw_async_reading),
        ("PyAllDataReaderI2cDev", device.start_async_reading, device.stop_async_reading),
    ]
    for name, start, stop in cases:
        for rate in rates:
            result = run(device, start, stop, rate)
            label = f"{name}/{rate:g}"
            if result is None:
                print(f"{label:28} too few callbacks")
                continue
            print(
                f"{label:28} rate_hz={result['rate_hz']:.3f} ({100 * result['rate_hz'] / rate:.2f} %) "
                f"jit_med_us={result['jit_med_us']:.1f} jit_p99_us={result['jit_p99_us']:.1f} "
                f"jit_max_us={result['jit_max_us']:.1f} samples={result['samples']}",
                flush=True,
            )


if __name__ == "__main__":
    main()
