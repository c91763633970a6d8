# SPDX-License-Identifier: MIT
"""An application using every public name of libnavlet, for `mypy --strict`
after `pip install .` alone (wheel_tour.py checks it, and that no public name
is missing from it). It runs too, on the module's own virtual chip."""

from __future__ import annotations

import logging
from typing import Callable, List, Optional, Sequence

import libnavlet
from libnavlet import (
    AllData,
    BNO055,
    MotionEvent,
    RawSensorData,
    StartedVirtualChip,
    UARTConfig,
    Vector3,
    VirtualChip,
)

log = logging.getLogger("typed_app")

# The enumerations' members that are module attributes too (AxisMapSign's
# placements are the module's P0 to P7).
MODES: List[libnavlet.OpMode] = [
    libnavlet.Config,
    libnavlet.AccOnly,
    libnavlet.MagOnly,
    libnavlet.GyroOnly,
    libnavlet.AccMag,
    libnavlet.AccGyro,
    libnavlet.MagGyro,
    libnavlet.AMG,
    libnavlet.IMUPlus,
    libnavlet.Compass,
    libnavlet.M4G,
    libnavlet.NDOF_FMC_Off,
    libnavlet.NDOF,
]
SIGNS: List[libnavlet.AxisMapSign] = [
    libnavlet.P0,
    libnavlet.P1,
    libnavlet.P2,
    libnavlet.P3,
    libnavlet.P4,
    libnavlet.P5,
    libnavlet.P6,
    libnavlet.P7,
]


def on_data(data: AllData) -> None:
    e: Vector3 = data.euler
    values: List[float] = [data.accel.x, data.mag.y, data.gyro.z, e.x, data.linear_accel.x, data.gravity.z]
    log.debug("%s %s %d", values, data.quat.w, data.temp)


def on_raw(data: RawSensorData, ns: int) -> None:
    log.debug("%s %s %s %d", data.accel, data.mag, data.gyro, ns)


def on_event(event: MotionEvent, ns: int) -> None:
    log.debug("%s %d", event, ns)


def on_error(error: BaseException) -> None:
    log.error("callback failed", exc_info=error)


def settings(imu: BNO055) -> None:
    imu.set_accel_config(
        libnavlet.AccelConfig(
            range=libnavlet.AccelRange.G8,
            bandwidth=libnavlet.AccelBandwidth.Hz125,
            power_mode=libnavlet.AccelPowerMode.Normal,
        )
    )
    imu.set_gyro_config(
        libnavlet.GyroConfig(
            range=libnavlet.GyroRange.Dps500,
            bandwidth=libnavlet.GyroBandwidth.Hz47,
            power_mode=libnavlet.GyroPowerMode.Normal,
        )
    )
    imu.set_mag_config(
        libnavlet.MagConfig(
            data_rate=libnavlet.MagDataRate.Hz20,
            operation_mode=libnavlet.MagOperationMode.Regular,
            power_mode=libnavlet.MagPowerMode.Normal,
        )
    )
    line_error: Optional[str] = imu.interrupt_line_error()
    log.debug("%s", line_error)
    accel: Optional[libnavlet.AccelConfig] = imu.get_accel_config()
    gyro: Optional[libnavlet.GyroConfig] = imu.get_gyro_config()
    mag: Optional[libnavlet.MagConfig] = imu.get_mag_config()
    log.debug("%s %s %s", accel, gyro, mag)

    axes = libnavlet.MotionAxes(x=True, y=True, z=False)
    imu.set_any_motion(libnavlet.AnyMotionConfig(threshold_mg=80.0, duration_samples=4, axes=axes))
    imu.set_no_motion(
        libnavlet.NoMotionConfig(kind=libnavlet.NoMotionKind.NoMotion, threshold_mg=40.0, duration=5, axes=axes)
    )
    imu.set_high_g(libnavlet.HighGConfig(threshold_mg=3000.0, duration_ms=32.0, axes=axes))
    imu.set_gyro_any_motion(libnavlet.GyroAnyMotionConfig(threshold_dps=4.0, slope_samples=8, awake_samples=16, axes=axes))
    rate = libnavlet.GyroHighRateAxis(threshold_dps=250.0, duration_ms=10.0)
    imu.set_gyro_high_rate(libnavlet.GyroHighRateConfig(x=rate, y=rate, z=rate, axes=axes))
    log.debug(
        "%s %s %s %s %s",
        imu.get_any_motion(),
        imu.get_no_motion(),
        imu.get_high_g(),
        imu.get_gyro_any_motion(),
        imu.get_gyro_high_rate(),
    )
    imu.enable_motion_event(MotionEvent.AccelAnyMotion)
    enabled: bool = imu.is_motion_event_enabled(MotionEvent.AccelAnyMotion)
    log.debug("%s", enabled)


def readings(imu: BNO055) -> None:
    vectors: Sequence[Optional[Vector3]] = [
        imu.get_accelerometer(),
        imu.get_magnetometer(),
        imu.get_gyroscope(),
        imu.get_euler_angles(),
        imu.get_linear_acceleration(),
        imu.get_gravity(),
    ]
    q: Optional[libnavlet.Quaternion] = imu.get_quaternion()
    if q is not None:
        yaw: float = libnavlet.to_euler_degrees(q).z
        log.debug("%f", yaw)
    temperature: Optional[int] = imu.get_temperature()
    raw: Optional[RawSensorData] = imu.get_raw_sensor_data()
    everything: Optional[AllData] = imu.get_all_data()
    status: Optional[libnavlet.CalibrationStatus] = imu.get_calibration_status()
    if status is not None:
        log.debug("%d %d %d %d", status.sys, status.gyro, status.accel, status.mag)
    counters: libnavlet.Diagnostics = imu.get_diagnostics()
    log.debug("%s %s %s %s %s %s", vectors, temperature, raw, everything, counters.read_failures, counters)
    imu.read_twice = True
    twice: bool = imu.read_twice
    imu.read_twice = False
    health: libnavlet.LinkHealth = imu.get_link_health()
    refused: libnavlet.RefusedReadings = health.refused
    pace: libnavlet.ReaderPace = health.all_data_reader
    log.debug("%s %d %d %d %f %f", twice, health.transactions, refused.total(), refused.range, pace.rate_hz, pace.interval_p99_s)
    info: Optional[libnavlet.ChipInfo] = imu.get_chip_info()
    result: Optional[libnavlet.SelfTestResult] = imu.get_self_test_result()
    system: Optional[libnavlet.SystemStatus] = imu.get_system_status()
    error: Optional[libnavlet.SystemErrorCode] = imu.get_system_error()
    unique: Optional[bytes] = imu.get_unique_id()
    tested: Optional[libnavlet.SelfTestResult] = imu.run_self_test()
    log.debug("%s %s %s %s %s %s", info, result, system, error, unique, tested)


def configuration(imu: BNO055, path: str) -> None:
    imu.set_mode(libnavlet.OpMode.IMUPlus)
    mode: libnavlet.OpMode = imu.get_mode()
    log.debug("%s", mode)
    imu.set_mode(libnavlet.NDOF)
    imu.set_ext_crystal_use(False)
    imu.set_axis_remap(libnavlet.AxisMapConfig.P1)
    imu.set_axis_sign(libnavlet.AxisMapSign.P1)
    imu.set_data_ready_interrupts(libnavlet.DATA_READY_ACCEL | libnavlet.DATA_READY_MAG | libnavlet.DATA_READY_GYRO)
    imu.set_data_ready_interrupts(0)
    offsets: List[int] = imu.get_sensor_offsets()
    imu.set_sensor_offsets(offsets)
    saved: bool = imu.save_calibration_file(path)
    loaded: bool = imu.load_calibration_file(path)
    log.debug("%s %s", saved, loaded)
    imu.enable_auto_calibration(path)
    imu.disable_auto_calibration()
    imu.enter_suspend_mode()
    imu.enter_normal_mode()
    ok: bool = imu.reset()
    log.debug("%s", ok)


def background(imu: BNO055) -> None:
    libnavlet.set_callback_error_handler(on_error)
    handler = libnavlet.get_callback_error_handler()
    assert handler is on_error
    imu.start_async_reading(50.0, on_data)
    imu.stop_async_reading()
    imu.start_async_reading_timed(50.0, lambda data, ns: on_data(data))
    imu.stop_async_reading()
    imu.start_raw_async_reading(50.0, lambda data: on_raw(data, 0))
    imu.stop_raw_async_reading()
    imu.start_raw_async_reading_timed(50.0, on_raw)
    imu.stop_raw_async_reading()
    imu.start_interrupt_driven_reading(17, lambda data: on_raw(data, 0))
    imu.stop_interrupt_driven_reading()
    imu.start_interrupt_driven_reading_timed("GPIO17", on_raw)
    imu.stop_interrupt_driven_reading()
    imu.start_motion_event_reading("/dev/gpiochip0", 17, on_event)
    imu.stop_motion_event_reading()
    libnavlet.set_callback_error_handler(None)


def chip_controls(chip: VirtualChip) -> None:
    chip.set_scenario("tumbling")
    chip.set_scenario("turning", rate_dps=VirtualChip.DEFAULT_RATE_DPS)
    chip.hold_orientation(roll=29.0, pitch=0.0, heading=90.0)
    chip.set_calibration(3, 3, 3, 3)
    chip.inject_fault("late", count=2, match="reads", delay=0.01)
    chip.inject_fault("bit7", reg=0x08, skip=1, rate=0.5, byte=0)
    chip.set_fault_seed(3)
    chip.freeze()
    frozen: bool = chip.frozen
    chip.set_noise(not frozen)
    noisy: bool = chip.noise
    chip.set_noise_seed(4 if noisy else 5)
    chip.fail_for(0.1, kind="silence", match="writes")
    chip.clear_faults()
    chip.set_self_test_failures(0)
    chip.set_system_error(0)
    chip.set_unique_id_seed(7)
    chip.set_calibration_model("ramp", step=1.0)
    model: str = chip.calibration_model
    chip.set_replay(None)  # no recording: the scenario goes on
    ended: bool = chip.replay_ended
    replaying: Callable[..., VirtualChip] = VirtualChip.from_recording
    log.debug("%s %s %s", model, ended, replaying)
    unique: bytes = chip.unique_id
    byte: int = chip.peek(0x00, page=0)
    counts: List[int] = [chip.frames, chip.unheard_bytes]
    running: bool = chip.running
    log.debug("%s %d %s %s", unique, byte, counts, running)


def main() -> int:
    log.info("libnavlet %s", libnavlet.__version__)
    spare = VirtualChip("still", rate_dps=None, baud=0, boot_time=0.03, check_line=True)
    maybe: Optional[str] = spare.path
    port: str = spare.start()
    log.debug("%s %s", maybe, port)
    spare.stop()
    with VirtualChip("still", boot_time=0.03) as chip:
        started: StartedVirtualChip = chip
        path: str = started.path  # a str once started
        chip_controls(chip)
        chip.hold_orientation()
        config = UARTConfig(device=path, baud_rate=115200, timeout_sec=0.1, low_latency=False)
        with BNO055(config) as imu:
            imu.log_to_python()
            if not imu.begin(libnavlet.OpMode.NDOF):
                return 1
            readings(imu)
            closed: bool = imu.closed
            log.debug("%s", closed)
        i2c = BNO055(0x28, "/dev/i2c-1")
        i2c.close()
    return 0


__all__ = ["main", "settings", "configuration", "background", "readings"]

if __name__ == "__main__":
    raise SystemExit(main())
