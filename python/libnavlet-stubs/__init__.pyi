"""Python bindings for libnavlet-linux C++ library"""

from types import TracebackType
from typing import Callable, ClassVar, Dict, List, Optional, Sequence, Type, overload

__version__: str

DATA_READY_ACCEL: int
DATA_READY_MAG: int
DATA_READY_GYRO: int

class OpMode:
    Config: ClassVar[OpMode]
    AccOnly: ClassVar[OpMode]
    MagOnly: ClassVar[OpMode]
    GyroOnly: ClassVar[OpMode]
    AccMag: ClassVar[OpMode]
    AccGyro: ClassVar[OpMode]
    MagGyro: ClassVar[OpMode]
    AMG: ClassVar[OpMode]
    IMUPlus: ClassVar[OpMode]
    Compass: ClassVar[OpMode]
    M4G: ClassVar[OpMode]
    NDOF_FMC_Off: ClassVar[OpMode]
    NDOF: ClassVar[OpMode]
    __members__: ClassVar[Dict[str, OpMode]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

Config: OpMode
AccOnly: OpMode
MagOnly: OpMode
GyroOnly: OpMode
AccMag: OpMode
AccGyro: OpMode
MagGyro: OpMode
AMG: OpMode
IMUPlus: OpMode
Compass: OpMode
M4G: OpMode
NDOF_FMC_Off: OpMode
NDOF: OpMode

class AxisMapConfig:
    P0: ClassVar[AxisMapConfig]
    P1: ClassVar[AxisMapConfig]
    P2: ClassVar[AxisMapConfig]
    P3: ClassVar[AxisMapConfig]
    P4: ClassVar[AxisMapConfig]
    P5: ClassVar[AxisMapConfig]
    P6: ClassVar[AxisMapConfig]
    P7: ClassVar[AxisMapConfig]
    __members__: ClassVar[Dict[str, AxisMapConfig]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class AxisMapSign:
    P0: ClassVar[AxisMapSign]
    P1: ClassVar[AxisMapSign]
    P2: ClassVar[AxisMapSign]
    P3: ClassVar[AxisMapSign]
    P4: ClassVar[AxisMapSign]
    P5: ClassVar[AxisMapSign]
    P6: ClassVar[AxisMapSign]
    P7: ClassVar[AxisMapSign]
    __members__: ClassVar[Dict[str, AxisMapSign]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

# AxisMapSign is registered after AxisMapConfig, so its members own the
# module-level names P0..P7.
P0: AxisMapSign
P1: AxisMapSign
P2: AxisMapSign
P3: AxisMapSign
P4: AxisMapSign
P5: AxisMapSign
P6: AxisMapSign
P7: AxisMapSign

class Vector3:
    x: float
    y: float
    z: float
    def __init__(self, x: float = 0.0, y: float = 0.0, z: float = 0.0) -> None: ...

class Quaternion:
    w: float
    x: float
    y: float
    z: float
    def __init__(self, w: float = 1.0, x: float = 0.0, y: float = 0.0, z: float = 0.0) -> None: ...

class CalibrationStatus:
    sys: int
    gyro: int
    accel: int
    mag: int
    def is_fully_calibrated(self) -> bool: ...

class Diagnostics:
    write_failures: int
    read_failures: int
    reconnect_attempts: int
    unexpected_resets: int
    """Times the chip restarted on its own and was given its configuration back."""

class RawSensorData:
    accel: Vector3
    mag: Vector3
    gyro: Vector3

class AllData:
    accel: Vector3
    mag: Vector3
    gyro: Vector3
    euler: Vector3  # radians, the chip's convention (BNO055.get_euler_angles)
    linear_accel: Vector3
    gravity: Vector3
    quat: Quaternion
    temp: int
    def __init__(self) -> None: ...

class SystemStatus:
    """What the chip is doing (SYS_STATUS); str() describes it."""

    Idle: ClassVar[SystemStatus]
    SystemError: ClassVar[SystemStatus]
    InitializingPeripherals: ClassVar[SystemStatus]
    SystemInitialization: ClassVar[SystemStatus]
    ExecutingSelfTest: ClassVar[SystemStatus]
    FusionRunning: ClassVar[SystemStatus]
    RunningWithoutFusion: ClassVar[SystemStatus]
    __members__: ClassVar[Dict[str, SystemStatus]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...
    def __str__(self) -> str: ...

class SystemErrorCode:
    """The chip's error code (SYS_ERR); str() describes it."""

    NoError: ClassVar[SystemErrorCode]
    PeripheralInitialization: ClassVar[SystemErrorCode]
    SystemInitialization: ClassVar[SystemErrorCode]
    SelfTestFailed: ClassVar[SystemErrorCode]
    RegisterValueOutOfRange: ClassVar[SystemErrorCode]
    RegisterAddressOutOfRange: ClassVar[SystemErrorCode]
    RegisterWrite: ClassVar[SystemErrorCode]
    LowPowerModeNotAvailable: ClassVar[SystemErrorCode]
    AccelPowerModeNotAvailable: ClassVar[SystemErrorCode]
    FusionConfiguration: ClassVar[SystemErrorCode]
    SensorConfiguration: ClassVar[SystemErrorCode]
    __members__: ClassVar[Dict[str, SystemErrorCode]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...
    def __str__(self) -> str: ...

class ChipInfo:
    """The chip's identities and revisions (registers 0x00 to 0x06)."""

    @property
    def chip_id(self) -> int:
        """0xA0 for a BNO055"""
    @property
    def accel_id(self) -> int:
        """accelerometer identity, 0xFB"""
    @property
    def mag_id(self) -> int:
        """magnetometer identity, 0x32"""
    @property
    def gyro_id(self) -> int:
        """gyroscope identity, 0x0F"""
    @property
    def sw_revision(self) -> int:
        """firmware revision (0x05 high byte, 0x04 low byte)"""
    @property
    def bootloader_revision(self) -> int:
        """bootloader revision"""

class SelfTestResult:
    """Self-test outcome: True for a part that passed."""

    @property
    def accel(self) -> bool:
        """the accelerometer passed"""
    @property
    def mag(self) -> bool:
        """the magnetometer passed"""
    @property
    def gyro(self) -> bool:
        """the gyroscope passed"""
    @property
    def mcu(self) -> bool:
        """the microcontroller passed"""
    def all_passed(self) -> bool:
        """True when all four passed"""

class AccelRange:
    """Accelerometer range (ACC_Config bits 0-1)."""

    G2: ClassVar[AccelRange]
    G4: ClassVar[AccelRange]
    G8: ClassVar[AccelRange]
    G16: ClassVar[AccelRange]
    __members__: ClassVar[Dict[str, AccelRange]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class AccelBandwidth:
    """Accelerometer bandwidth in Hz (ACC_Config bits 2-4)."""

    Hz7_81: ClassVar[AccelBandwidth]
    Hz15_63: ClassVar[AccelBandwidth]
    Hz31_25: ClassVar[AccelBandwidth]
    Hz62_5: ClassVar[AccelBandwidth]
    Hz125: ClassVar[AccelBandwidth]
    Hz250: ClassVar[AccelBandwidth]
    Hz500: ClassVar[AccelBandwidth]
    Hz1000: ClassVar[AccelBandwidth]
    __members__: ClassVar[Dict[str, AccelBandwidth]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class AccelPowerMode:
    """Accelerometer power mode (ACC_Config bits 5-7)."""

    Normal: ClassVar[AccelPowerMode]
    Suspend: ClassVar[AccelPowerMode]
    LowPower1: ClassVar[AccelPowerMode]
    Standby: ClassVar[AccelPowerMode]
    LowPower2: ClassVar[AccelPowerMode]
    DeepSuspend: ClassVar[AccelPowerMode]
    __members__: ClassVar[Dict[str, AccelPowerMode]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class GyroRange:
    """Gyroscope range in degrees/s (GYR_Config_0 bits 0-2)."""

    Dps2000: ClassVar[GyroRange]
    Dps1000: ClassVar[GyroRange]
    Dps500: ClassVar[GyroRange]
    Dps250: ClassVar[GyroRange]
    Dps125: ClassVar[GyroRange]
    __members__: ClassVar[Dict[str, GyroRange]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class GyroBandwidth:
    """Gyroscope bandwidth in Hz (GYR_Config_0 bits 3-5)."""

    Hz523: ClassVar[GyroBandwidth]
    Hz230: ClassVar[GyroBandwidth]
    Hz116: ClassVar[GyroBandwidth]
    Hz47: ClassVar[GyroBandwidth]
    Hz23: ClassVar[GyroBandwidth]
    Hz12: ClassVar[GyroBandwidth]
    Hz64: ClassVar[GyroBandwidth]
    Hz32: ClassVar[GyroBandwidth]
    __members__: ClassVar[Dict[str, GyroBandwidth]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class GyroPowerMode:
    """Gyroscope power mode (GYR_Config_1 bits 0-2)."""

    Normal: ClassVar[GyroPowerMode]
    FastPowerUp: ClassVar[GyroPowerMode]
    DeepSuspend: ClassVar[GyroPowerMode]
    Suspend: ClassVar[GyroPowerMode]
    AdvancedPowerSave: ClassVar[GyroPowerMode]
    __members__: ClassVar[Dict[str, GyroPowerMode]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class MagDataRate:
    """Magnetometer data rate in Hz (MAG_Config bits 0-2)."""

    Hz2: ClassVar[MagDataRate]
    Hz6: ClassVar[MagDataRate]
    Hz8: ClassVar[MagDataRate]
    Hz10: ClassVar[MagDataRate]
    Hz15: ClassVar[MagDataRate]
    Hz20: ClassVar[MagDataRate]
    Hz25: ClassVar[MagDataRate]
    Hz30: ClassVar[MagDataRate]
    __members__: ClassVar[Dict[str, MagDataRate]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class MagOperationMode:
    """Magnetometer operation mode (MAG_Config bits 3-4)."""

    LowPower: ClassVar[MagOperationMode]
    Regular: ClassVar[MagOperationMode]
    EnhancedRegular: ClassVar[MagOperationMode]
    HighAccuracy: ClassVar[MagOperationMode]
    __members__: ClassVar[Dict[str, MagOperationMode]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class MagPowerMode:
    """Magnetometer power mode (MAG_Config bits 5-6)."""

    Normal: ClassVar[MagPowerMode]
    Sleep: ClassVar[MagPowerMode]
    Suspend: ClassVar[MagPowerMode]
    Force: ClassVar[MagPowerMode]
    __members__: ClassVar[Dict[str, MagPowerMode]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class AccelConfig:
    """Accelerometer settings; the defaults are the chip's power-on values."""

    range: AccelRange
    bandwidth: AccelBandwidth
    power_mode: AccelPowerMode
    def __init__(self, range: AccelRange = ..., bandwidth: AccelBandwidth = ..., power_mode: AccelPowerMode = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class GyroConfig:
    """Gyroscope settings; the defaults are the chip's power-on values."""

    range: GyroRange
    bandwidth: GyroBandwidth
    power_mode: GyroPowerMode
    def __init__(self, range: GyroRange = ..., bandwidth: GyroBandwidth = ..., power_mode: GyroPowerMode = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class MagConfig:
    """Magnetometer settings; the defaults are the chip's power-on values."""

    data_rate: MagDataRate
    operation_mode: MagOperationMode
    power_mode: MagPowerMode
    def __init__(self, data_rate: MagDataRate = ..., operation_mode: MagOperationMode = ..., power_mode: MagPowerMode = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class MotionEvent:
    """The chip's motion events; the values are their INT_STA bit numbers."""

    GyroAnyMotion: ClassVar[MotionEvent]
    GyroHighRate: ClassVar[MotionEvent]
    AccelHighG: ClassVar[MotionEvent]
    AccelAnyMotion: ClassVar[MotionEvent]
    AccelNoMotion: ClassVar[MotionEvent]
    __members__: ClassVar[Dict[str, MotionEvent]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class NoMotionKind:
    """Which event the no-/slow-motion interrupt reports (ACC_NM_SET bit 0)."""

    SlowMotion: ClassVar[NoMotionKind]
    NoMotion: ClassVar[NoMotionKind]
    __members__: ClassVar[Dict[str, NoMotionKind]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class MotionAxes:
    """The sensor axes an event watches (all by default)."""

    x: bool
    y: bool
    z: bool
    def __init__(self, x: bool = ..., y: bool = ..., z: bool = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class AnyMotionConfig:
    """Accelerometer any-motion: the slope between successive samples exceeds threshold_mg on a watched axis for duration_samples (1-4) samples in a row. Shares its axes with no-motion."""

    threshold_mg: float
    duration_samples: int
    axes: MotionAxes
    def __init__(self, threshold_mg: float = ..., duration_samples: int = ..., axes: MotionAxes = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class NoMotionConfig:
    """No-motion: the slope stays below threshold_mg for duration seconds (1-16, 20-80 in steps of 4, 88-336 in steps of 8). Slow-motion: it exceeds it for duration samples (1-4)."""

    kind: NoMotionKind
    threshold_mg: float
    duration: int
    axes: MotionAxes
    def __init__(self, kind: NoMotionKind = ..., threshold_mg: float = ..., duration: int = ..., axes: MotionAxes = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class HighGConfig:
    """Accelerometer high-g: |acceleration| on a watched axis exceeds threshold_mg for duration_ms (2-512 ms in steps of 2)."""

    threshold_mg: float
    duration_ms: float
    axes: MotionAxes
    def __init__(self, threshold_mg: float = ..., duration_ms: float = ..., axes: MotionAxes = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class GyroAnyMotionConfig:
    """Gyroscope any-motion: the slope of the rate exceeds threshold_dps for slope_samples (4, 8, 12, 16) samples; awake_samples is 8, 16, 32 or 64."""

    threshold_dps: float
    slope_samples: int
    awake_samples: int
    axes: MotionAxes
    def __init__(self, threshold_dps: float = ..., slope_samples: int = ..., awake_samples: int = ..., axes: MotionAxes = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class GyroHighRateAxis:
    """High-rate on one axis: |rate| exceeds threshold_dps for duration_ms (2.5-640 ms in steps of 2.5)."""

    threshold_dps: float
    duration_ms: float
    def __init__(self, threshold_dps: float = ..., duration_ms: float = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class GyroHighRateConfig:
    """Gyroscope high-rate: a threshold and duration per axis and the axes watched."""

    x: GyroHighRateAxis
    y: GyroHighRateAxis
    z: GyroHighRateAxis
    axes: MotionAxes
    def __init__(self, x: GyroHighRateAxis = ..., y: GyroHighRateAxis = ..., z: GyroHighRateAxis = ..., axes: MotionAxes = ...) -> None: ...
    def __eq__(self, other: object) -> bool: ...

class UARTConfig:
    device: str
    baud_rate: int
    timeout_sec: float
    low_latency: bool
    def __init__(
        self, device: str = "/dev/ttyUSB0", baud_rate: int = 115200, timeout_sec: float = 0.1, low_latency: bool = False
    ) -> None: ...

class BNO055:
    @overload
    def __init__(self, address: int = 40, device: str = "/dev/i2c-1") -> None: ...
    @overload
    def __init__(self, config: UARTConfig) -> None:
        """A chip on a serial port (UART register protocol)."""
    def begin(self, mode: OpMode = ...) -> bool: ...
    def reset(self) -> bool: ...
    def set_mode(self, mode: OpMode) -> None: ...
    def get_mode(self) -> OpMode: ...
    def set_ext_crystal_use(self, use_xtal: bool) -> None: ...
    def set_axis_remap(self, config: AxisMapConfig) -> None:
        """Set axis remapping (P0-P7 per datasheet Table 3-37). Must call in CONFIGMODE or will auto-switch."""
    def set_axis_sign(self, sign: AxisMapSign) -> None:
        """Set axis sign remapping (P0-P7 per datasheet Table 3-37)."""
    def set_data_ready_interrupts(self, sources: int) -> None:
        """Route data-ready interrupts to the chip's INT pin: sources is a mask of DATA_READY_ACCEL, DATA_READY_MAG and DATA_READY_GYRO (0: off). Restored by begin and after a reconnection; the IRQ-driven reader clears the interrupt after each edge's reading."""
    def set_accel_config(self, config: AccelConfig) -> None:
        """Record the sensor's settings and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError for a field the chip does not define. In the fusion modes the chip's fusion sets the sensors itself: a setting takes effect in the non-fusion modes (ACCONLY to AMG), and set_mode() into one of them writes it again."""
    def get_accel_config(self) -> Optional[AccelConfig]:
        """The settings the chip holds now (the fusion's own in a fusion mode), or None."""
    def set_gyro_config(self, config: GyroConfig) -> None:
        """Record the sensor's settings and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError for a field the chip does not define. In the fusion modes the chip's fusion sets the sensors itself: a setting takes effect in the non-fusion modes (ACCONLY to AMG), and set_mode() into one of them writes it again."""
    def get_gyro_config(self) -> Optional[GyroConfig]:
        """The settings the chip holds now (the fusion's own in a fusion mode), or None."""
    def set_mag_config(self, config: MagConfig) -> None:
        """Record the sensor's settings and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError for a field the chip does not define. In the fusion modes the chip's fusion sets the sensors itself: a setting takes effect in the non-fusion modes (ACCONLY to AMG), and set_mode() into one of them writes it again."""
    def get_mag_config(self) -> Optional[MagConfig]:
        """The settings the chip holds now (the fusion's own in a fusion mode), or None."""
    def set_any_motion(self, config: AnyMotionConfig) -> None:
        """Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s."""
    def get_any_motion(self) -> Optional[AnyMotionConfig]:
        """The settings the chip holds now, converted with the ranges it holds, or None."""
    def set_no_motion(self, config: NoMotionConfig) -> None:
        """Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s."""
    def get_no_motion(self) -> Optional[NoMotionConfig]:
        """The settings the chip holds now, converted with the ranges it holds, or None."""
    def set_high_g(self, config: HighGConfig) -> None:
        """Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s."""
    def get_high_g(self) -> Optional[HighGConfig]:
        """The settings the chip holds now, converted with the ranges it holds, or None."""
    def set_gyro_any_motion(self, config: GyroAnyMotionConfig) -> None:
        """Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s."""
    def get_gyro_any_motion(self) -> Optional[GyroAnyMotionConfig]:
        """The settings the chip holds now, converted with the ranges it holds, or None."""
    def set_gyro_high_rate(self, config: GyroHighRateConfig) -> None:
        """Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s."""
    def get_gyro_high_rate(self) -> Optional[GyroHighRateConfig]:
        """The settings the chip holds now, converted with the ranges it holds, or None."""
    def enable_motion_event(self, event: MotionEvent, enabled: bool = ...) -> None:
        """Enable (or disable) a MotionEvent and route it to the INT pin, beside the data-ready sources; recorded and written again by begin() and after a reconnection."""
    def is_motion_event_enabled(self, event: MotionEvent) -> bool:
        """Whether the chip holds the event enabled and routed to the INT pin."""
    @overload
    def start_motion_event_reading(self, gpio_pin: int, callback: Callable[[MotionEvent, int], object]) -> bool:
        """Start the motion event reader: on each rising edge of the INT pin (sysfs gpio_pin, a GPIO chip and line offset, or a line name) it reads INT_STA, clears the interrupt and calls callback(MotionEvent, timestamp_ns) once per event, on its own thread with the GIL held (timestamp_ns: CLOCK_MONOTONIC, the edge's kernel time stamp on a GPIO chip line). False when it already runs or the interrupt-driven reader runs: one reader of the INT pin at a time."""
    @overload
    def start_motion_event_reading(self, chip: str, line_offset: int, callback: Callable[[MotionEvent, int], object]) -> bool: ...
    @overload
    def start_motion_event_reading(self, line_name: str, callback: Callable[[MotionEvent, int], object]) -> bool: ...
    def stop_motion_event_reading(self) -> None:
        """Stop the motion event reader; a wait for an edge ends at once."""
    def get_accelerometer(self) -> Optional[Vector3]: ...
    def get_magnetometer(self) -> Optional[Vector3]: ...
    def get_gyroscope(self) -> Optional[Vector3]: ...
    # The chip's Euler angles in radians: x roll in [-pi/2, pi/2], y pitch in
    # (-pi, pi], z heading in [0, 2 pi). q = Rz(-heading) Ry(roll) Rx(pitch):
    # the heading turns about z, clockwise seen from +z (as a compass), then the
    # roll about the turned y axis, then the pitch about the twice-turned x
    # axis. Not the convention of to_euler_degrees (see there).
    def get_euler_angles(self) -> Optional[Vector3]: ...
    def get_linear_acceleration(self) -> Optional[Vector3]: ...
    def get_gravity(self) -> Optional[Vector3]: ...
    def get_quaternion(self) -> Optional[Quaternion]: ...
    def get_temperature(self) -> Optional[int]: ...
    def get_raw_sensor_data(self) -> Optional[RawSensorData]: ...
    def get_all_data(self) -> Optional[AllData]:
        """Single 45-byte burst read returning all sensor outputs atomically. 8x fewer I2C transactions vs reading sensors individually."""
    def get_calibration_status(self) -> Optional[CalibrationStatus]: ...
    def get_diagnostics(self) -> Diagnostics: ...
    def get_chip_info(self) -> Optional[ChipInfo]:
        """The chip's identities and revisions (one read), or None."""
    def get_self_test_result(self) -> Optional[SelfTestResult]:
        """The last self-test's result (the power-on one unless run_self_test() ran since), or None."""
    def get_system_status(self) -> Optional[SystemStatus]:
        """What the chip is doing now, or None."""
    def get_system_error(self) -> Optional[SystemErrorCode]:
        """The chip's error code, or None."""
    def get_unique_id(self) -> Optional[bytes]:
        """The chip's 16-byte unique identifier (register page 1, selected for about 10 ms), or None."""
    def run_self_test(self) -> Optional[SelfTestResult]:
        """Run the chip's self-test through CONFIG mode and back (at most 1.5 s); None when it could not run or be read."""
    # Replaces a regular file the process may write by a complete new one;
    # refuses a file it may not write; overwrites in place a writable file in a
    # folder it may not write; writes into a device node or FIFO without
    # replacing it; saves through a symbolic link, keeping the link.
    def save_calibration_file(self, filepath: str) -> bool: ...
    def load_calibration_file(self, filepath: str) -> bool: ...
    def enable_auto_calibration(self, filepath: str) -> None: ...
    def disable_auto_calibration(self) -> None: ...
    def get_sensor_offsets(self) -> List[int]: ...
    def set_sensor_offsets(self, data: Sequence[int]) -> None: ...
    def enter_suspend_mode(self) -> None: ...
    def enter_normal_mode(self) -> None: ...
    def start_async_reading(self, rate_hz: float, callback: Callable[[AllData], object]) -> bool:
        """Start background async polling at rate_hz Hz. Callback(AllData) called from C++ thread with GIL held."""
    def stop_async_reading(self) -> None:
        """Stop the background async reading thread."""
    def start_raw_async_reading(self, rate_hz: float, callback: Callable[[RawSensorData], object]) -> bool:
        """Start background raw burst async reading at rate_hz Hz. Callback(RawSensorData) called from C++ thread."""
    def stop_raw_async_reading(self) -> None:
        """Stop the background raw async reading thread."""
    @overload
    def start_interrupt_driven_reading(self, gpio_pin: int, callback: Callable[[RawSensorData], object]) -> bool:
        """Start GPIO IRQ-driven reading on gpio_pin (libgpiod). Callback(RawSensorData) fires on rising edge."""
    @overload
    def start_interrupt_driven_reading(self, chip: str, line_offset: int, callback: Callable[[RawSensorData], object]) -> bool: ...
    @overload
    def start_interrupt_driven_reading(self, line_name: str, callback: Callable[[RawSensorData], object]) -> bool: ...
    def stop_interrupt_driven_reading(self) -> None:
        """Stop the GPIO IRQ-driven reading thread."""
    def start_async_reading_timed(self, rate_hz: float, callback: Callable[[AllData, int], object]) -> bool:
        """start_async_reading, with callback(AllData, timestamp_ns): CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) taken as the reading's bus transaction completed."""
    def start_raw_async_reading_timed(self, rate_hz: float, callback: Callable[[RawSensorData, int], object]) -> bool:
        """start_raw_async_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) taken as the reading's bus transaction completed."""
    @overload
    def start_interrupt_driven_reading_timed(self, gpio_pin: int, callback: Callable[[RawSensorData, int], object]) -> bool:
        """start_interrupt_driven_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) of the edge on a GPIO line."""
    @overload
    def start_interrupt_driven_reading_timed(self, chip: str, line_offset: int, callback: Callable[[RawSensorData, int], object]) -> bool: ...
    @overload
    def start_interrupt_driven_reading_timed(self, line_name: str, callback: Callable[[RawSensorData, int], object]) -> bool: ...
    def close(self) -> None:
        """Stop the readers, close the bus and free the device. Idempotent; any later call raises ValueError."""
    @property
    def closed(self) -> bool:
        """True once close() has run."""
    def __enter__(self) -> BNO055: ...
    def __exit__(
        self,
        arg0: Optional[Type[BaseException]],
        arg1: Optional[BaseException],
        arg2: Optional[TracebackType],
    ) -> bool: ...
    def log_to_python(self, enable: bool = True) -> None:
        """Send this device's messages to the 'libnavlet' logger of Python's logging (INFO, WARNING, ERROR) instead of standard error; False restores standard error. Messages are emitted on a thread of the module, shortly after the library logs them."""

# Euler angles in degrees: x roll in (-180, 180], y pitch in [-90, 90], z yaw in
# [0, 360). q = Rz(yaw) Ry(pitch) Rx(roll): the yaw turns about z,
# counter-clockwise seen from +z, then the pitch about the turned y axis, then
# the roll about the twice-turned x axis; a yaw that would round to 360 is 0.
# For the quaternion of BNO055.get_quaternion this gives x = the chip's pitch,
# y = the chip's roll and z = 360 - the chip's heading (0 for a heading of 0) of
# BNO055.get_euler_angles, in degrees: the chip's roll 10, pitch 20, heading 30
# becomes (20, 10, 330).
def to_euler_degrees(q: Quaternion) -> Vector3:
    """Convert Quaternion to Euler angles in degrees"""

class VirtualChip:
    """A simulated BNO055 that answers the UART register protocol on a pseudo-terminal. start() returns the terminal's path, which BNO055(UARTConfig(device=path)) opens like a serial port. scenario is 'still', 'turning' (about the vertical axis at rate_dps), 'tumbling' or 'calibration_dance' (the board rests on each face, then spins, a calibration_step each, over and over); baud paces the answers like a serial line of that speed (0: at once); boot_time is the chip's start-up time in seconds after a reset (None: the real chip's). Like the chip, it answers only a host whose terminal is set raw and 8N1 and, with baud set, at that rate (check_line=False answers any host); unheard_bytes counts what it could not understand, and it gives up on a request whose bytes come more than char_timeout seconds apart. calibration is 'motion' (the levels rise as the chip's own: gyro while still, accel from positions held still for calibration_step seconds, mag from turning) or 'ramp' (all rise by one every calibration_step seconds)."""

    def __init__(
        self,
        scenario: str = "still",
        rate_dps: float = 0.0,
        baud: int = 0,
        boot_time: Optional[float] = None,
        check_line: bool = True,
        calibration: str = "motion",
        calibration_step: float = 1.0,
        char_timeout: float = 0.03,
    ) -> None: ...
    def start(self) -> str:
        """Start answering; returns the terminal's path. Idempotent."""
    def stop(self) -> None:
        """Stop answering and remove the terminal. Idempotent."""
    @property
    def path(self) -> Optional[str]: ...
    @property
    def running(self) -> bool: ...
    def set_scenario(self, scenario: str, rate_dps: float = 0.0) -> None: ...
    def set_calibration(self, sys: int, gyro: int, accel: int, mag: int) -> None:
        """Calibration levels (0 to 3) the chip reports from now on."""
    def set_calibration_model(self, model: str, step: float = 1.0) -> None:
        """How the calibration levels move from now on: 'motion' (as the chip's own) or 'ramp' (all rise by one every `step` seconds, whatever the motion)."""
    @property
    def calibration_model(self) -> str:
        """'motion' or 'ramp'."""
    def inject_fault(self, kind: str = "fail", count: int = 1, match: str = "any", delay: float = 0.0) -> None:
        """Spoil the next `count` matching transactions. kind: 'fail', 'silence', 'truncated', 'wrong_length', 'garbage', 'trickle' (bytes `delay` s apart) or 'late' (held back `delay` s); match: 'any', 'reads' or 'writes'."""
    def fail_for(self, seconds: float, kind: str = "fail", match: str = "any", delay: float = 0.0) -> None:
        """Spoil every matching transaction for the next `seconds` seconds."""
    def clear_faults(self) -> None: ...
    def set_self_test_failures(self, mask: int) -> None:
        """Parts that fail every self-test from now on and after the next reset (bits: 0 accelerometer, 1 magnetometer, 2 gyroscope, 3 microcontroller); 0 lets all pass."""
    def set_system_error(self, code: int) -> None:
        """The error code the chip reports (0 none, 1 to 10); any other than 0 also makes its system status 'system error'."""
    def set_unique_id_seed(self, seed: int) -> None:
        """Derive the chip's 16-byte unique identifier from `seed`."""
    @property
    def unique_id(self) -> bytes:
        """The chip's 16-byte unique identifier."""
    def peek(self, reg: int, page: int = 0) -> int:
        """A register's content, without a transaction."""
    @property
    def frames(self) -> int: ...
    @property
    def unheard_bytes(self) -> int:
        """Bytes a host sent while its terminal did not match the line."""
    def __enter__(self) -> VirtualChip: ...
    def __exit__(
        self,
        arg0: Optional[Type[BaseException]],
        arg1: Optional[BaseException],
        arg2: Optional[TracebackType],
    ) -> bool: ...
