"""
Python bindings for libnavlet-linux C++ library
"""
from __future__ import annotations
import collections.abc
import os
import typing
class OpMode:
    """
    Members:
    
      Config
    
      AccOnly
    
      MagOnly
    
      GyroOnly
    
      AccMag
    
      AccGyro
    
      MagGyro
    
      AMG
    
      IMUPlus
    
      Compass
    
      M4G
    
      NDOF_FMC_Off
    
      NDOF
    """
    AMG: typing.ClassVar[OpMode]
    AccGyro: typing.ClassVar[OpMode]
    AccMag: typing.ClassVar[OpMode]
    AccOnly: typing.ClassVar[OpMode]
    Compass: typing.ClassVar[OpMode]
    Config: typing.ClassVar[OpMode]
    GyroOnly: typing.ClassVar[OpMode]
    IMUPlus: typing.ClassVar[OpMode]
    M4G: typing.ClassVar[OpMode]
    MagGyro: typing.ClassVar[OpMode]
    MagOnly: typing.ClassVar[OpMode]
    NDOF: typing.ClassVar[OpMode]
    NDOF_FMC_Off: typing.ClassVar[OpMode]
    __members__: typing.ClassVar[dict[str, OpMode]]
    @typing.overload
    def __eq__(self, other: OpMode) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: OpMode) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class AxisMapConfig:
    """
    Members:
    
      P0
    
      P1
    
      P2
    
      P3
    
      P4
    
      P5
    
      P6
    
      P7
    """
    P0: typing.ClassVar[AxisMapConfig]
    P1: typing.ClassVar[AxisMapConfig]
    P2: typing.ClassVar[AxisMapConfig]
    P3: typing.ClassVar[AxisMapConfig]
    P4: typing.ClassVar[AxisMapConfig]
    P5: typing.ClassVar[AxisMapConfig]
    P6: typing.ClassVar[AxisMapConfig]
    P7: typing.ClassVar[AxisMapConfig]
    __members__: typing.ClassVar[dict[str, AxisMapConfig]]
    @typing.overload
    def __eq__(self, other: AxisMapConfig) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: AxisMapConfig) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class AxisMapSign:
    """
    Members:
    
      P0
    
      P1
    
      P2
    
      P3
    
      P4
    
      P5
    
      P6
    
      P7
    """
    P0: typing.ClassVar[AxisMapSign]
    P1: typing.ClassVar[AxisMapSign]
    P2: typing.ClassVar[AxisMapSign]
    P3: typing.ClassVar[AxisMapSign]
    P4: typing.ClassVar[AxisMapSign]
    P5: typing.ClassVar[AxisMapSign]
    P6: typing.ClassVar[AxisMapSign]
    P7: typing.ClassVar[AxisMapSign]
    __members__: typing.ClassVar[dict[str, AxisMapSign]]
    @typing.overload
    def __eq__(self, other: AxisMapSign) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: AxisMapSign) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class Vector3:
    def __init__(self, x: typing.SupportsFloat | typing.SupportsIndex = 0.0, y: typing.SupportsFloat | typing.SupportsIndex = 0.0, z: typing.SupportsFloat | typing.SupportsIndex = 0.0) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def x(self) -> float:
        ...
    @x.setter
    def x(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def y(self) -> float:
        ...
    @y.setter
    def y(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def z(self) -> float:
        ...
    @z.setter
    def z(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class Quaternion:
    def __init__(self, w: typing.SupportsFloat | typing.SupportsIndex = 1.0, x: typing.SupportsFloat | typing.SupportsIndex = 0.0, y: typing.SupportsFloat | typing.SupportsIndex = 0.0, z: typing.SupportsFloat | typing.SupportsIndex = 0.0) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def w(self) -> float:
        ...
    @w.setter
    def w(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def x(self) -> float:
        ...
    @x.setter
    def x(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def y(self) -> float:
        ...
    @y.setter
    def y(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def z(self) -> float:
        ...
    @z.setter
    def z(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class CalibrationStatus:
    def __repr__(self) -> str:
        ...
    def is_fully_calibrated(self) -> bool:
        ...
    @property
    def accel(self) -> int:
        ...
    @accel.setter
    def accel(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def gyro(self) -> int:
        ...
    @gyro.setter
    def gyro(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def mag(self) -> int:
        ...
    @mag.setter
    def mag(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def sys(self) -> int:
        ...
    @sys.setter
    def sys(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class Diagnostics:
    def __repr__(self) -> str:
        ...
    @property
    def read_failures(self) -> int:
        ...
    @read_failures.setter
    def read_failures(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def reconnect_attempts(self) -> int:
        ...
    @reconnect_attempts.setter
    def reconnect_attempts(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def unexpected_resets(self) -> int:
        ...
    @unexpected_resets.setter
    def unexpected_resets(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def write_failures(self) -> int:
        ...
    @write_failures.setter
    def write_failures(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class RawSensorData:
    accel: Vector3
    gyro: Vector3
    mag: Vector3
    def __repr__(self) -> str:
        ...
class AllData:
    accel: Vector3
    euler: Vector3
    gravity: Vector3
    gyro: Vector3
    linear_accel: Vector3
    mag: Vector3
    quat: Quaternion
    def __init__(self) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def temp(self) -> int:
        ...
    @temp.setter
    def temp(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class SystemStatus:
    """
    What the chip is doing (SYS_STATUS); str() describes it.
    
    Members:
    
      Idle
    
      SystemError
    
      InitializingPeripherals
    
      SystemInitialization
    
      ExecutingSelfTest
    
      FusionRunning
    
      RunningWithoutFusion
    """
    ExecutingSelfTest: typing.ClassVar[SystemStatus]
    FusionRunning: typing.ClassVar[SystemStatus]
    Idle: typing.ClassVar[SystemStatus]
    InitializingPeripherals: typing.ClassVar[SystemStatus]
    RunningWithoutFusion: typing.ClassVar[SystemStatus]
    SystemError: typing.ClassVar[SystemStatus]
    SystemInitialization: typing.ClassVar[SystemStatus]
    __members__: typing.ClassVar[dict[str, SystemStatus]]
    @typing.overload
    def __eq__(self, other: SystemStatus) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: SystemStatus) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class SystemErrorCode:
    """
    The chip's error code (SYS_ERR); str() describes it.
    
    Members:
    
      NoError
    
      PeripheralInitialization
    
      SystemInitialization
    
      SelfTestFailed
    
      RegisterValueOutOfRange
    
      RegisterAddressOutOfRange
    
      RegisterWrite
    
      LowPowerModeNotAvailable
    
      AccelPowerModeNotAvailable
    
      FusionConfiguration
    
      SensorConfiguration
    """
    AccelPowerModeNotAvailable: typing.ClassVar[SystemErrorCode]
    FusionConfiguration: typing.ClassVar[SystemErrorCode]
    LowPowerModeNotAvailable: typing.ClassVar[SystemErrorCode]
    NoError: typing.ClassVar[SystemErrorCode]
    PeripheralInitialization: typing.ClassVar[SystemErrorCode]
    RegisterAddressOutOfRange: typing.ClassVar[SystemErrorCode]
    RegisterValueOutOfRange: typing.ClassVar[SystemErrorCode]
    RegisterWrite: typing.ClassVar[SystemErrorCode]
    SelfTestFailed: typing.ClassVar[SystemErrorCode]
    SensorConfiguration: typing.ClassVar[SystemErrorCode]
    SystemInitialization: typing.ClassVar[SystemErrorCode]
    __members__: typing.ClassVar[dict[str, SystemErrorCode]]
    @typing.overload
    def __eq__(self, other: SystemErrorCode) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: SystemErrorCode) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class ChipInfo:
    """
    The chip's identities and revisions (registers 0x00 to 0x06).
    """
    def __repr__(self) -> str:
        ...
    @property
    def accel_id(self) -> int:
        """
        accelerometer identity, 0xFB
        """
    @property
    def bootloader_revision(self) -> int:
        """
        bootloader revision
        """
    @property
    def chip_id(self) -> int:
        """
        0xA0 for a BNO055
        """
    @property
    def gyro_id(self) -> int:
        """
        gyroscope identity, 0x0F
        """
    @property
    def mag_id(self) -> int:
        """
        magnetometer identity, 0x32
        """
    @property
    def sw_revision(self) -> int:
        """
        firmware revision (0x05 high byte, 0x04 low byte)
        """
class SelfTestResult:
    """
    Self-test outcome: True for a part that passed.
    """
    def __repr__(self) -> str:
        ...
    def all_passed(self) -> bool:
        """
        True when all four passed
        """
    @property
    def accel(self) -> bool:
        """
        the accelerometer passed
        """
    @property
    def gyro(self) -> bool:
        """
        the gyroscope passed
        """
    @property
    def mag(self) -> bool:
        """
        the magnetometer passed
        """
    @property
    def mcu(self) -> bool:
        """
        the microcontroller passed
        """
class RefusedReadings:
    """
    Readings refused by each check of the chip's redundancy.
    """
    def __repr__(self) -> str:
        ...
    def total(self) -> int:
        """
        all refused readings
        """
    @property
    def accel_sum(self) -> int:
        """
        accelerometer not linear acceleration + gravity
        """
    @property
    def euler_orientation(self) -> int:
        """
        Euler angles and quaternion disagree
        """
    @property
    def gravity_norm(self) -> int:
        """
        a gravity vector not 1 g long
        """
    @property
    def gravity_orientation(self) -> int:
        """
        gravity and quaternion of different tilts
        """
    @property
    def quaternion_norm(self) -> int:
        """
        a quaternion not of unit length
        """
    @property
    def range(self) -> int:
        """
        a value the chip cannot give in its range and units
        """
    @property
    def read_twice(self) -> int:
        """
        two reads of one sample differ (read-twice mode)
        """
class ReaderPace:
    """
    A polling reader's pace over its last (up to 512) intervals.
    """
    def __repr__(self) -> str:
        ...
    @property
    def interval_median_s(self) -> float:
        """
        median interval between deliveries, seconds
        """
    @property
    def interval_p99_s(self) -> float:
        """
        99th percentile of the intervals, seconds
        """
    @property
    def rate_hz(self) -> float:
        """
        achieved rate
        """
    @property
    def readings(self) -> int:
        """
        readings delivered since its start
        """
    @property
    def running(self) -> bool:
        """
        the reader runs
        """
class LinkHealth:
    """
    The link's health in numbers.
    """
    def __repr__(self) -> str:
        ...
    @property
    def all_data_reader(self) -> ReaderPace:
        """
        the all-data reader's pace
        """
    @property
    def freezes(self) -> int:
        """
        frozen outputs found and the chip reset
        """
    @property
    def raw_reader(self) -> ReaderPace:
        """
        the raw reader's pace
        """
    @property
    def reconnections(self) -> int:
        """
        reconnections started
        """
    @property
    def refused(self) -> RefusedReadings:
        """
        readings refused, by check
        """
    @property
    def retries(self) -> int:
        """
        failed or refused attempts (made again, or given up)
        """
    @property
    def transactions(self) -> int:
        """
        register transactions attempted on the bus
        """
class AccelRange:
    """
    Accelerometer range (ACC_Config bits 0-1).
    
    Members:
    
      G2
    
      G4
    
      G8
    
      G16
    """
    G16: typing.ClassVar[AccelRange]
    G2: typing.ClassVar[AccelRange]
    G4: typing.ClassVar[AccelRange]
    G8: typing.ClassVar[AccelRange]
    __members__: typing.ClassVar[dict[str, AccelRange]]
    @typing.overload
    def __eq__(self, other: AccelRange) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: AccelRange) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class AccelBandwidth:
    """
    Accelerometer bandwidth in Hz (ACC_Config bits 2-4).
    
    Members:
    
      Hz7_81
    
      Hz15_63
    
      Hz31_25
    
      Hz62_5
    
      Hz125
    
      Hz250
    
      Hz500
    
      Hz1000
    """
    Hz1000: typing.ClassVar[AccelBandwidth]
    Hz125: typing.ClassVar[AccelBandwidth]
    Hz15_63: typing.ClassVar[AccelBandwidth]
    Hz250: typing.ClassVar[AccelBandwidth]
    Hz31_25: typing.ClassVar[AccelBandwidth]
    Hz500: typing.ClassVar[AccelBandwidth]
    Hz62_5: typing.ClassVar[AccelBandwidth]
    Hz7_81: typing.ClassVar[AccelBandwidth]
    __members__: typing.ClassVar[dict[str, AccelBandwidth]]
    @typing.overload
    def __eq__(self, other: AccelBandwidth) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: AccelBandwidth) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class AccelPowerMode:
    """
    Accelerometer power mode (ACC_Config bits 5-7).
    
    Members:
    
      Normal
    
      Suspend
    
      LowPower1
    
      Standby
    
      LowPower2
    
      DeepSuspend
    """
    DeepSuspend: typing.ClassVar[AccelPowerMode]
    LowPower1: typing.ClassVar[AccelPowerMode]
    LowPower2: typing.ClassVar[AccelPowerMode]
    Normal: typing.ClassVar[AccelPowerMode]
    Standby: typing.ClassVar[AccelPowerMode]
    Suspend: typing.ClassVar[AccelPowerMode]
    __members__: typing.ClassVar[dict[str, AccelPowerMode]]
    @typing.overload
    def __eq__(self, other: AccelPowerMode) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: AccelPowerMode) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class GyroRange:
    """
    Gyroscope range in degrees/s (GYR_Config_0 bits 0-2).
    
    Members:
    
      Dps2000
    
      Dps1000
    
      Dps500
    
      Dps250
    
      Dps125
    """
    Dps1000: typing.ClassVar[GyroRange]
    Dps125: typing.ClassVar[GyroRange]
    Dps2000: typing.ClassVar[GyroRange]
    Dps250: typing.ClassVar[GyroRange]
    Dps500: typing.ClassVar[GyroRange]
    __members__: typing.ClassVar[dict[str, GyroRange]]
    @typing.overload
    def __eq__(self, other: GyroRange) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: GyroRange) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class GyroBandwidth:
    """
    Gyroscope bandwidth in Hz (GYR_Config_0 bits 3-5).
    
    Members:
    
      Hz523
    
      Hz230
    
      Hz116
    
      Hz47
    
      Hz23
    
      Hz12
    
      Hz64
    
      Hz32
    """
    Hz116: typing.ClassVar[GyroBandwidth]
    Hz12: typing.ClassVar[GyroBandwidth]
    Hz23: typing.ClassVar[GyroBandwidth]
    Hz230: typing.ClassVar[GyroBandwidth]
    Hz32: typing.ClassVar[GyroBandwidth]
    Hz47: typing.ClassVar[GyroBandwidth]
    Hz523: typing.ClassVar[GyroBandwidth]
    Hz64: typing.ClassVar[GyroBandwidth]
    __members__: typing.ClassVar[dict[str, GyroBandwidth]]
    @typing.overload
    def __eq__(self, other: GyroBandwidth) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: GyroBandwidth) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class GyroPowerMode:
    """
    Gyroscope power mode (GYR_Config_1 bits 0-2).
    
    Members:
    
      Normal
    
      FastPowerUp
    
      DeepSuspend
    
      Suspend
    
      AdvancedPowerSave
    """
    AdvancedPowerSave: typing.ClassVar[GyroPowerMode]
    DeepSuspend: typing.ClassVar[GyroPowerMode]
    FastPowerUp: typing.ClassVar[GyroPowerMode]
    Normal: typing.ClassVar[GyroPowerMode]
    Suspend: typing.ClassVar[GyroPowerMode]
    __members__: typing.ClassVar[dict[str, GyroPowerMode]]
    @typing.overload
    def __eq__(self, other: GyroPowerMode) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: GyroPowerMode) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class MagDataRate:
    """
    Magnetometer data rate in Hz (MAG_Config bits 0-2).
    
    Members:
    
      Hz2
    
      Hz6
    
      Hz8
    
      Hz10
    
      Hz15
    
      Hz20
    
      Hz25
    
      Hz30
    """
    Hz10: typing.ClassVar[MagDataRate]
    Hz15: typing.ClassVar[MagDataRate]
    Hz2: typing.ClassVar[MagDataRate]
    Hz20: typing.ClassVar[MagDataRate]
    Hz25: typing.ClassVar[MagDataRate]
    Hz30: typing.ClassVar[MagDataRate]
    Hz6: typing.ClassVar[MagDataRate]
    Hz8: typing.ClassVar[MagDataRate]
    __members__: typing.ClassVar[dict[str, MagDataRate]]
    @typing.overload
    def __eq__(self, other: MagDataRate) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: MagDataRate) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class MagOperationMode:
    """
    Magnetometer operation mode (MAG_Config bits 3-4).
    
    Members:
    
      LowPower
    
      Regular
    
      EnhancedRegular
    
      HighAccuracy
    """
    EnhancedRegular: typing.ClassVar[MagOperationMode]
    HighAccuracy: typing.ClassVar[MagOperationMode]
    LowPower: typing.ClassVar[MagOperationMode]
    Regular: typing.ClassVar[MagOperationMode]
    __members__: typing.ClassVar[dict[str, MagOperationMode]]
    @typing.overload
    def __eq__(self, other: MagOperationMode) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: MagOperationMode) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class MagPowerMode:
    """
    Magnetometer power mode (MAG_Config bits 5-6).
    
    Members:
    
      Normal
    
      Sleep
    
      Suspend
    
      Force
    """
    Force: typing.ClassVar[MagPowerMode]
    Normal: typing.ClassVar[MagPowerMode]
    Sleep: typing.ClassVar[MagPowerMode]
    Suspend: typing.ClassVar[MagPowerMode]
    __members__: typing.ClassVar[dict[str, MagPowerMode]]
    @typing.overload
    def __eq__(self, other: MagPowerMode) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: MagPowerMode) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class AccelConfig:
    """
    Accelerometer settings; the defaults are the chip's power-on values.
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    bandwidth: AccelBandwidth
    power_mode: AccelPowerMode
    range: AccelRange
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, range: AccelRange = AccelRange.G4, bandwidth: AccelBandwidth = AccelBandwidth.Hz62_5, power_mode: AccelPowerMode = AccelPowerMode.Normal) -> None:
        ...
    def __repr__(self) -> str:
        ...
class GyroConfig:
    """
    Gyroscope settings; the defaults are the chip's power-on values.
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    bandwidth: GyroBandwidth
    power_mode: GyroPowerMode
    range: GyroRange
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, range: GyroRange = GyroRange.Dps2000, bandwidth: GyroBandwidth = GyroBandwidth.Hz32, power_mode: GyroPowerMode = GyroPowerMode.Normal) -> None:
        ...
    def __repr__(self) -> str:
        ...
class MagConfig:
    """
    Magnetometer settings; the defaults are the chip's power-on values.
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    data_rate: MagDataRate
    operation_mode: MagOperationMode
    power_mode: MagPowerMode
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, data_rate: MagDataRate = MagDataRate.Hz10, operation_mode: MagOperationMode = MagOperationMode.Regular, power_mode: MagPowerMode = MagPowerMode.Force) -> None:
        ...
    def __repr__(self) -> str:
        ...
class MotionEvent:
    """
    The chip's motion events; the values are their INT_STA bit numbers.
    
    Members:
    
      GyroAnyMotion
    
      GyroHighRate
    
      AccelHighG
    
      AccelAnyMotion
    
      AccelNoMotion
    """
    AccelAnyMotion: typing.ClassVar[MotionEvent]
    AccelHighG: typing.ClassVar[MotionEvent]
    AccelNoMotion: typing.ClassVar[MotionEvent]
    GyroAnyMotion: typing.ClassVar[MotionEvent]
    GyroHighRate: typing.ClassVar[MotionEvent]
    __members__: typing.ClassVar[dict[str, MotionEvent]]
    @typing.overload
    def __eq__(self, other: MotionEvent) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: MotionEvent) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class NoMotionKind:
    """
    Which event the no-/slow-motion interrupt reports (ACC_NM_SET bit 0).
    
    Members:
    
      SlowMotion
    
      NoMotion
    """
    NoMotion: typing.ClassVar[NoMotionKind]
    SlowMotion: typing.ClassVar[NoMotionKind]
    __members__: typing.ClassVar[dict[str, NoMotionKind]]
    @typing.overload
    def __eq__(self, other: NoMotionKind) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: NoMotionKind) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class MotionAxes:
    """
    The sensor axes an event watches (all by default).
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    x: bool
    y: bool
    z: bool
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, x: bool = True, y: bool = True, z: bool = True) -> None:
        ...
    def __repr__(self) -> str:
        ...
class AnyMotionConfig:
    """
    Accelerometer any-motion: the slope between successive samples exceeds threshold_mg on a watched axis for duration_samples (1-4) samples in a row. Shares its axes with no-motion.
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    axes: MotionAxes
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, threshold_mg: typing.SupportsFloat | typing.SupportsIndex = 80.0, duration_samples: typing.SupportsInt | typing.SupportsIndex = 4, axes: MotionAxes = ...) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def duration_samples(self) -> int:
        ...
    @duration_samples.setter
    def duration_samples(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def threshold_mg(self) -> float:
        ...
    @threshold_mg.setter
    def threshold_mg(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class NoMotionConfig:
    """
    No-motion: the slope stays below threshold_mg for duration seconds (1-16, 20-80 in steps of 4, 88-336 in steps of 8). Slow-motion: it exceeds it for duration samples (1-4).
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    axes: MotionAxes
    kind: NoMotionKind
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, kind: NoMotionKind = NoMotionKind.NoMotion, threshold_mg: typing.SupportsFloat | typing.SupportsIndex = 40.0, duration: typing.SupportsInt | typing.SupportsIndex = 5, axes: MotionAxes = ...) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def duration(self) -> int:
        ...
    @duration.setter
    def duration(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def threshold_mg(self) -> float:
        ...
    @threshold_mg.setter
    def threshold_mg(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class HighGConfig:
    """
    Accelerometer high-g: |acceleration| on a watched axis exceeds threshold_mg for duration_ms (2-512 ms in steps of 2).
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    axes: MotionAxes
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, threshold_mg: typing.SupportsFloat | typing.SupportsIndex = 3000.0, duration_ms: typing.SupportsFloat | typing.SupportsIndex = 32.0, axes: MotionAxes = ...) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def duration_ms(self) -> float:
        ...
    @duration_ms.setter
    def duration_ms(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def threshold_mg(self) -> float:
        ...
    @threshold_mg.setter
    def threshold_mg(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class GyroAnyMotionConfig:
    """
    Gyroscope any-motion: the slope of the rate exceeds threshold_dps for slope_samples (4, 8, 12, 16) samples; awake_samples is 8, 16, 32 or 64.
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    axes: MotionAxes
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, threshold_dps: typing.SupportsFloat | typing.SupportsIndex = 4.0, slope_samples: typing.SupportsInt | typing.SupportsIndex = 4, awake_samples: typing.SupportsInt | typing.SupportsIndex = 8, axes: MotionAxes = ...) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def awake_samples(self) -> int:
        ...
    @awake_samples.setter
    def awake_samples(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def slope_samples(self) -> int:
        ...
    @slope_samples.setter
    def slope_samples(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def threshold_dps(self) -> float:
        ...
    @threshold_dps.setter
    def threshold_dps(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class GyroHighRateAxis:
    """
    High-rate on one axis: |rate| exceeds threshold_dps for duration_ms (2.5-640 ms in steps of 2.5).
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, threshold_dps: typing.SupportsFloat | typing.SupportsIndex = 500.0, duration_ms: typing.SupportsFloat | typing.SupportsIndex = 50.0) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def duration_ms(self) -> float:
        ...
    @duration_ms.setter
    def duration_ms(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
    @property
    def threshold_dps(self) -> float:
        ...
    @threshold_dps.setter
    def threshold_dps(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class GyroHighRateConfig:
    """
    Gyroscope high-rate: a threshold and duration per axis and the axes watched.
    """
    __hash__: typing.ClassVar[None] = None  # type: ignore[assignment]
    axes: MotionAxes
    x: GyroHighRateAxis
    y: GyroHighRateAxis
    z: GyroHighRateAxis
    def __eq__(self, arg0: object) -> bool:
        ...
    def __init__(self, x: GyroHighRateAxis = ..., y: GyroHighRateAxis = ..., z: GyroHighRateAxis = ..., axes: MotionAxes = ...) -> None:
        ...
    def __repr__(self) -> str:
        ...
class UARTConfig:
    device: str
    low_latency: bool
    def __init__(self, device: str = '/dev/ttyUSB0', baud_rate: typing.SupportsInt | typing.SupportsIndex = 115200, timeout_sec: typing.SupportsFloat | typing.SupportsIndex = 0.1, low_latency: bool = False) -> None:
        ...
    def __repr__(self) -> str:
        ...
    @property
    def baud_rate(self) -> int:
        ...
    @baud_rate.setter
    def baud_rate(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    @property
    def timeout_sec(self) -> float:
        ...
    @timeout_sec.setter
    def timeout_sec(self, arg0: typing.SupportsFloat | typing.SupportsIndex) -> None:
        ...
class BNO055:
    def __enter__(self) -> BNO055:
        ...
    def __exit__(self, arg0: typing.Any, arg1: typing.Any, arg2: typing.Any) -> bool:
        ...
    @typing.overload
    def __init__(self, address: typing.SupportsInt | typing.SupportsIndex = 40, device: str = '/dev/i2c-1') -> None:
        ...
    @typing.overload
    def __init__(self, config: UARTConfig) -> None:
        """
        A chip on a serial port (UART register protocol).
        """
    def begin(self, mode: OpMode = OpMode.NDOF) -> bool:
        ...
    def close(self) -> None:
        """
        Stop the readers, close the bus and free the device. Idempotent; any later call raises ValueError.
        """
    def disable_auto_calibration(self) -> None:
        ...
    def enable_auto_calibration(self, filepath: str | bytes | os.PathLike[str]) -> None:
        ...
    def enable_motion_event(self, event: MotionEvent, enabled: bool = True) -> None:
        """
        Enable (or disable) a MotionEvent and route it to the INT pin, beside the data-ready sources; recorded and written again by begin() and after a reconnection.
        """
    def enter_normal_mode(self) -> None:
        ...
    def enter_suspend_mode(self) -> None:
        ...
    def get_accel_config(self) -> AccelConfig | None:
        """
        The settings the chip holds now (the fusion's own in a fusion mode), or None.
        """
    def get_accelerometer(self) -> Vector3 | None:
        ...
    def get_all_data(self) -> AllData | None:
        """
        Single 45-byte burst read returning all sensor outputs atomically. 8x fewer I2C transactions vs reading sensors individually.
        """
    def get_any_motion(self) -> AnyMotionConfig | None:
        """
        The settings the chip holds now, converted with the ranges it holds, or None.
        """
    def get_calibration_status(self) -> CalibrationStatus | None:
        ...
    def get_chip_info(self) -> ChipInfo | None:
        """
        The chip's identities and revisions (one read), or None.
        """
    def get_diagnostics(self) -> Diagnostics:
        ...
    def get_euler_angles(self) -> Vector3 | None:
        ...
    def get_gravity(self) -> Vector3 | None:
        ...
    def get_gyro_any_motion(self) -> GyroAnyMotionConfig | None:
        """
        The settings the chip holds now, converted with the ranges it holds, or None.
        """
    def get_gyro_config(self) -> GyroConfig | None:
        """
        The settings the chip holds now (the fusion's own in a fusion mode), or None.
        """
    def get_gyro_high_rate(self) -> GyroHighRateConfig | None:
        """
        The settings the chip holds now, converted with the ranges it holds, or None.
        """
    def get_gyroscope(self) -> Vector3 | None:
        ...
    def get_high_g(self) -> HighGConfig | None:
        """
        The settings the chip holds now, converted with the ranges it holds, or None.
        """
    def get_linear_acceleration(self) -> Vector3 | None:
        ...
    def get_link_health(self) -> LinkHealth:
        """
        The link's health in numbers: transactions, retries, refused readings by check, freezes, reconnections and the polling readers' pace. Never touches the bus.
        """
    def get_mag_config(self) -> MagConfig | None:
        """
        The settings the chip holds now (the fusion's own in a fusion mode), or None.
        """
    def get_magnetometer(self) -> Vector3 | None:
        ...
    def get_mode(self) -> OpMode:
        ...
    def get_no_motion(self) -> NoMotionConfig | None:
        """
        The settings the chip holds now, converted with the ranges it holds, or None.
        """
    def get_quaternion(self) -> Quaternion | None:
        ...
    def get_raw_sensor_data(self) -> RawSensorData | None:
        ...
    def get_self_test_result(self) -> SelfTestResult | None:
        """
        The last self-test's result (the power-on one unless run_self_test() ran since), or None.
        """
    def get_sensor_offsets(self) -> typing.Annotated[list[int], "FixedSize(22)"]:
        ...
    def get_system_error(self) -> SystemErrorCode | None:
        """
        The chip's error code, or None.
        """
    def get_system_status(self) -> SystemStatus | None:
        """
        What the chip is doing now, or None.
        """
    def get_temperature(self) -> int | None:
        ...
    def get_unique_id(self) -> bytes | None:
        """
        The chip's 16-byte unique identifier (register page 1, selected for about 10 ms), or None.
        """
    def interrupt_line_error(self) -> str | None:
        """
        Why the INT line named by the last start of the interrupt-driven or motion event reader could not be had (a missing chip, line or value file, a line another program holds, 'Permission denied' with the device's path), or why that reader lost it while running (its GPIO chip removed; the reader then ends by itself); None while the line is fine. A start opens its line before it returns, so this is set as soon as the start returns.
        """
    def is_motion_event_enabled(self, event: MotionEvent) -> bool:
        """
        Whether the chip holds the event enabled and routed to the INT pin.
        """
    def load_calibration_file(self, filepath: str | bytes | os.PathLike[str]) -> bool:
        ...
    def log_to_python(self, enable: bool = True) -> None:
        """
        Send this device's messages to the 'libnavlet' logger of Python's logging (INFO, WARNING, ERROR) instead of standard error; False restores standard error. Messages are emitted on a thread of the module, shortly after the library logs them.
        """
    def reset(self) -> bool:
        ...
    def run_self_test(self) -> SelfTestResult | None:
        """
        Run the chip's self-test through CONFIG mode and back (at most 1.5 s); None when it could not run or be read.
        """
    def save_calibration_file(self, filepath: str | bytes | os.PathLike[str]) -> bool:
        ...
    def set_accel_config(self, config: AccelConfig) -> None:
        """
        Record the sensor's settings and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError for a field the chip does not define. In the fusion modes the chip's fusion sets the sensors itself: a setting takes effect in the non-fusion modes (ACCONLY to AMG), and set_mode() into one of them writes it again.
        """
    def set_any_motion(self, config: AnyMotionConfig) -> None:
        """
        Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s.
        """
    def set_axis_remap(self, config: AxisMapConfig) -> None:
        """
        Set axis remapping (P0-P7 per datasheet Table 3-37). Must call in CONFIGMODE or will auto-switch.
        """
    def set_axis_sign(self, sign: AxisMapSign) -> None:
        """
        Set axis sign remapping (P0-P7 per datasheet Table 3-37).
        """
    def set_data_ready_interrupts(self, sources: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Route data-ready interrupts to the chip's INT pin: sources is a mask of DATA_READY_ACCEL, DATA_READY_MAG and DATA_READY_GYRO (0: off). Restored by begin and after a reconnection; the IRQ-driven reader clears the interrupt after each edge's reading.
        """
    def set_ext_crystal_use(self, use_xtal: bool) -> None:
        ...
    def set_gyro_any_motion(self, config: GyroAnyMotionConfig) -> None:
        """
        Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s.
        """
    def set_gyro_config(self, config: GyroConfig) -> None:
        """
        Record the sensor's settings and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError for a field the chip does not define. In the fusion modes the chip's fusion sets the sensors itself: a setting takes effect in the non-fusion modes (ACCONLY to AMG), and set_mode() into one of them writes it again.
        """
    def set_gyro_high_rate(self, config: GyroHighRateConfig) -> None:
        """
        Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s.
        """
    def set_high_g(self, config: HighGConfig) -> None:
        """
        Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s.
        """
    def set_mag_config(self, config: MagConfig) -> None:
        """
        Record the sensor's settings and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError for a field the chip does not define. In the fusion modes the chip's fusion sets the sensors itself: a setting takes effect in the non-fusion modes (ACCONLY to AMG), and set_mode() into one of them writes it again.
        """
    def set_mode(self, mode: OpMode) -> None:
        ...
    def set_no_motion(self, config: NoMotionConfig) -> None:
        """
        Record the event's settings, converted to the chip's codes with the scale of the sensor's range in effect, and write them through CONFIG mode (about 50 ms); begin() and every reconnection write them again. ValueError, naming the field, for a value that does not fit. Scales: any-/no-motion threshold steps of 3.91, 7.81, 15.63, 31.25 mg at 2, 4, 8, 16 g (high-g twice that); gyroscope high-rate threshold steps of range/32 and any-motion steps of range/2000 degrees/s.
        """
    def set_sensor_offsets(self, data: typing.Annotated[collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], "FixedSize(22)"]) -> None:
        ...
    def start_async_reading(self, rate_hz: typing.SupportsFloat | typing.SupportsIndex, callback: typing.Callable[[AllData], object]) -> bool:
        """
        Start background async polling at rate_hz Hz. Callback(AllData) called from C++ thread with GIL held.
        """
    def start_async_reading_timed(self, rate_hz: typing.SupportsFloat | typing.SupportsIndex, callback: typing.Callable[[AllData, int], object]) -> bool:
        """
        start_async_reading, with callback(AllData, timestamp_ns): CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) taken as the reading's bus transaction completed.
        """
    @typing.overload
    def start_interrupt_driven_reading(self, gpio_pin: typing.SupportsInt | typing.SupportsIndex, callback: typing.Callable[[RawSensorData], object]) -> bool:
        """
        Start GPIO IRQ-driven reading on gpio_pin (libgpiod). Callback(RawSensorData) fires on rising edge.
        """
    @typing.overload
    def start_interrupt_driven_reading(self, chip: str, line_offset: typing.SupportsInt | typing.SupportsIndex, callback: typing.Callable[[RawSensorData], object]) -> bool:
        """
        Start IRQ-driven reading on line line_offset of a GPIO character device: chip is a path (/dev/gpiochip0), a device name (gpiochip0) or the chip's label. The line is requested as an input with rising edges (consumer "navlet") and released at the stop; a missing or busy line is logged and the reader ends by itself.
        """
    @typing.overload
    def start_interrupt_driven_reading(self, line_name: str, callback: typing.Callable[[RawSensorData], object]) -> bool:
        """
        Start IRQ-driven reading on the GPIO line named line_name (e.g. "GPIO17"), looked up across /dev/gpiochip*.
        """
    @typing.overload
    def start_interrupt_driven_reading_timed(self, gpio_pin: typing.SupportsInt | typing.SupportsIndex, callback: typing.Callable[[RawSensorData, int], object]) -> bool:
        """
        start_interrupt_driven_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) of the edge on a GPIO line.
        """
    @typing.overload
    def start_interrupt_driven_reading_timed(self, chip: str, line_offset: typing.SupportsInt | typing.SupportsIndex, callback: typing.Callable[[RawSensorData, int], object]) -> bool:
        """
        start_interrupt_driven_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) of the edge on a GPIO line.
        """
    @typing.overload
    def start_interrupt_driven_reading_timed(self, line_name: str, callback: typing.Callable[[RawSensorData, int], object]) -> bool:
        """
        start_interrupt_driven_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) of the edge on a GPIO line.
        """
    @typing.overload
    def start_motion_event_reading(self, gpio_pin: typing.SupportsInt | typing.SupportsIndex, callback: typing.Callable[[MotionEvent, int], object]) -> bool:
        """
        Start the motion event reader: on each rising edge of the INT pin (sysfs gpio_pin, a GPIO chip and line offset, or a line name) it reads INT_STA, clears the interrupt and calls callback(MotionEvent, timestamp_ns) once per event, on its own thread with the GIL held (timestamp_ns: CLOCK_MONOTONIC, the edge's kernel time stamp on a GPIO chip line). False when it already runs or the interrupt-driven reader runs: one reader of the INT pin at a time.
        """
    @typing.overload
    def start_motion_event_reading(self, chip: str, line_offset: typing.SupportsInt | typing.SupportsIndex, callback: typing.Callable[[MotionEvent, int], object]) -> bool:
        """
        Start the motion event reader: on each rising edge of the INT pin (sysfs gpio_pin, a GPIO chip and line offset, or a line name) it reads INT_STA, clears the interrupt and calls callback(MotionEvent, timestamp_ns) once per event, on its own thread with the GIL held (timestamp_ns: CLOCK_MONOTONIC, the edge's kernel time stamp on a GPIO chip line). False when it already runs or the interrupt-driven reader runs: one reader of the INT pin at a time.
        """
    @typing.overload
    def start_motion_event_reading(self, line_name: str, callback: typing.Callable[[MotionEvent, int], object]) -> bool:
        """
        Start the motion event reader: on each rising edge of the INT pin (sysfs gpio_pin, a GPIO chip and line offset, or a line name) it reads INT_STA, clears the interrupt and calls callback(MotionEvent, timestamp_ns) once per event, on its own thread with the GIL held (timestamp_ns: CLOCK_MONOTONIC, the edge's kernel time stamp on a GPIO chip line). False when it already runs or the interrupt-driven reader runs: one reader of the INT pin at a time.
        """
    def start_raw_async_reading(self, rate_hz: typing.SupportsFloat | typing.SupportsIndex, callback: typing.Callable[[RawSensorData], object]) -> bool:
        """
        Start background raw burst async reading at rate_hz Hz. Callback(RawSensorData) called from C++ thread.
        """
    def start_raw_async_reading_timed(self, rate_hz: typing.SupportsFloat | typing.SupportsIndex, callback: typing.Callable[[RawSensorData, int], object]) -> bool:
        """
        start_raw_async_reading, with callback(RawSensorData, timestamp_ns): CLOCK_MONOTONIC nanoseconds (time.monotonic_ns()) taken as the reading's bus transaction completed.
        """
    def stop_async_reading(self) -> None:
        """
        Stop the background async reading thread.
        """
    def stop_interrupt_driven_reading(self) -> None:
        """
        Stop the GPIO IRQ-driven reading thread.
        """
    def stop_motion_event_reading(self) -> None:
        """
        Stop the motion event reader; a wait for an edge ends at once.
        """
    def stop_raw_async_reading(self) -> None:
        """
        Stop the background raw async reading thread.
        """
    @property
    def closed(self) -> bool:
        """
        True once close() has run.
        """
    @property
    def read_twice(self) -> bool:
        """
        Read-twice mode: every burst of the outputs read twice, delivered only when both agree.
        """
    @read_twice.setter
    def read_twice(self, arg1: bool) -> None:
        ...
class VirtualChip:
    """
    A simulated BNO055 that answers the UART register protocol on a pseudo-terminal. start() returns the terminal's path, which BNO055(UARTConfig(device=path)) opens like a serial port. scenario is 'still', 'turning' (about the vertical axis), 'tumbling' or 'calibration_dance' (the board rests on each face, then spins, a calibration_step each, over and over), the moving ones at rate_dps degrees a second (None: DEFAULT_RATE_DPS; hold_orientation() aims a still chip); baud paces the answers like a serial line of that speed (0: at once); boot_time is the chip's start-up time in seconds after a reset (None: the real chip's). Like the chip, it answers only a host whose terminal is set raw and 8N1 and, with baud set, at that rate (check_line=False answers any host); unheard_bytes counts what it could not understand, and it gives up on a request whose bytes come more than char_timeout seconds apart. calibration is 'motion' (the levels rise as the chip's own: gyro while still, accel from positions held still for calibration_step seconds, mag from turning) or 'ramp' (all rise by one every calibration_step seconds). noise: the outputs carry a real chip's noise (False: exact values); seed: the seed of the noise and of the faults' draws (None: the chip's own), so that a run repeats.
    """
    DEFAULT_RATE_DPS: typing.ClassVar[float] = 30.0
    @staticmethod
    def from_recording(path: str | bytes | os.PathLike[str], loop: bool = False, baud: typing.SupportsInt | typing.SupportsIndex = 0, check_line: bool = True) -> VirtualChip:
        """
        A chip that replays the recording in `path` (see set_replay).
        """
    def __enter__(self) -> StartedVirtualChip:
        """
        Start answering; the StartedVirtualChip returned shares this chip.
        """
    def __exit__(self, arg0: typing.Any, arg1: typing.Any, arg2: typing.Any) -> bool:
        ...
    def __init__(self, scenario: str = 'still', rate_dps: typing.SupportsFloat | typing.SupportsIndex | None = None, baud: typing.SupportsInt | typing.SupportsIndex = 0, boot_time: typing.SupportsFloat | typing.SupportsIndex | None = None, check_line: bool = True, calibration: str = 'motion', calibration_step: typing.SupportsFloat | typing.SupportsIndex = 1.0, char_timeout: typing.SupportsFloat | typing.SupportsIndex = 0.03, noise: bool = True, seed: typing.SupportsInt | typing.SupportsIndex | None = None) -> None:
        ...
    def clear_faults(self) -> None:
        ...
    def fail_for(self, seconds: typing.SupportsFloat | typing.SupportsIndex, kind: str = 'fail', match: str = 'any', delay: typing.SupportsFloat | typing.SupportsIndex = 0.0, rate: typing.SupportsFloat | typing.SupportsIndex = 1.0, skip: typing.SupportsInt | typing.SupportsIndex = 0, reg: typing.SupportsInt | typing.SupportsIndex | None = None, byte: typing.SupportsInt | typing.SupportsIndex | None = None) -> None:
        """
        Spoil every matching transaction for the next `seconds` seconds (at `rate`, see inject_fault).
        """
    def freeze(self) -> None:
        """
        Freeze the outputs now: they keep their values while the chip answers, until it is reset.
        """
    def hold_orientation(self, roll: typing.SupportsFloat | typing.SupportsIndex = 0.0, pitch: typing.SupportsFloat | typing.SupportsIndex = 0.0, heading: typing.SupportsFloat | typing.SupportsIndex = 0.0) -> None:
        """
        Hold the chip still in this orientation from now on, given as the chip's own Euler angles in degrees (roll -90 to 90, pitch and heading any angle); called again while a device reads, it moves the chip there at once. ValueError for a roll beyond 90 degrees or an angle that is not finite.
        """
    def inject_fault(self, kind: str = 'fail', count: typing.SupportsInt | typing.SupportsIndex = 1, match: str = 'any', delay: typing.SupportsFloat | typing.SupportsIndex = 0.0, rate: typing.SupportsFloat | typing.SupportsIndex = 1.0, skip: typing.SupportsInt | typing.SupportsIndex = 0, reg: typing.SupportsInt | typing.SupportsIndex | None = None, byte: typing.SupportsInt | typing.SupportsIndex | None = None) -> None:
        """
        Spoil the next `count` matching transactions. kind: 'fail', 'silence', 'truncated', 'wrong_length', 'garbage', 'trickle' (bytes `delay` s apart) or 'late' (held back `delay` s); the corruption of what a read returns (reads only; the registers keep their values): 'bit7' (bit 7 of a byte flipped), 'first_byte', 'ff' (a byte read as 0xFF), 'slip_right' or 'slip_left' (the rest of the read shifted by one bit), 'random_bit'; or 'freeze' (the outputs stop changing until the chip is reset). match: 'any', 'reads' or 'writes'; reg: only transactions starting at this register; skip: matching transactions let through first (the Nth read: N - 1); rate: the probability a matching transaction is hit, drawn from the seeded sequence (set_fault_seed); byte: the byte of the read corruption hits (None: drawn).
        """
    def peek(self, reg: typing.SupportsInt | typing.SupportsIndex, page: typing.SupportsInt | typing.SupportsIndex = 0) -> int:
        """
        A register's content, without a transaction.
        """
    def set_calibration(self, sys: typing.SupportsInt | typing.SupportsIndex, gyro: typing.SupportsInt | typing.SupportsIndex, accel: typing.SupportsInt | typing.SupportsIndex, mag: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Calibration levels (0 to 3) the chip reports from now on.
        """
    def set_calibration_model(self, model: str, step: typing.SupportsFloat | typing.SupportsIndex = 1.0) -> None:
        """
        How the calibration levels move from now on: 'motion' (as the chip's own) or 'ramp' (all rise by one every `step` seconds, whatever the motion).
        """
    def set_fault_seed(self, seed: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Start the sequence faults draw from (rates, the bytes and bits hit) again from `seed`; every chip starts from the same seed, so that a run repeats.
        """
    def set_noise(self, on: bool) -> None:
        """
        Whether the outputs carry a real chip's noise from now on (see noise).
        """
    def set_noise_seed(self, seed: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Seed the noise; the same seed repeats a run.
        """
    def set_replay(self, path: str | bytes | os.PathLike[str] | None, loop: bool = False) -> None:
        """
        Serve the recording in `path` (navlet record's MCAP file) register-exact at its recorded pace while the chip is in the recording's mode, from the first read in that mode on; other modes answer from the scenario. At the end the recording starts again (loop) or the scenario takes over. None stops a replay. Raises ValueError when the file cannot be used.
        """
    def set_scenario(self, scenario: str, rate_dps: typing.SupportsFloat | typing.SupportsIndex | None = None) -> None:
        """
        Move as the scenario says from now on (rate_dps None: DEFAULT_RATE_DPS).
        """
    def set_self_test_failures(self, mask: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Parts that fail every self-test from now on and after the next reset (bits: 0 accelerometer, 1 magnetometer, 2 gyroscope, 3 microcontroller); 0 lets all pass.
        """
    def set_system_error(self, code: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        The error code the chip reports (0 none, 1 to 10); any other than 0 also makes its system status 'system error'.
        """
    def set_unique_id_seed(self, seed: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Derive the chip's 16-byte unique identifier from `seed`.
        """
    def start(self) -> str:
        """
        Start answering; returns the terminal's path. Idempotent.
        """
    def stop(self) -> None:
        """
        Stop answering and remove the terminal. Idempotent.
        """
    @property
    def calibration_model(self) -> str:
        """
        'motion' or 'ramp'.
        """
    @property
    def frames(self) -> int:
        ...
    @property
    def frozen(self) -> bool:
        """
        True while the outputs are frozen (until the next reset).
        """
    @property
    def noise(self) -> bool:
        """
        True while the outputs carry a real chip's noise (the default): a few LSB on each sensor axis from the datasheet's noise densities and, in fusion modes, a small wander of the orientation that the Euler angles, gravity and linear acceleration follow. noise=False (or set_noise(False)) gives exact values, for tests.
        """
    @property
    def path(self) -> str | None:
        """
        The terminal's path while started, else None (a StartedVirtualChip, as `with` gives, has a str).
        """
    @property
    def replay_ended(self) -> bool:
        """
        True once a replay without loop has served its last reading.
        """
    @property
    def running(self) -> bool:
        ...
    @property
    def unheard_bytes(self) -> int:
        """
        Bytes a host sent while its terminal did not match the line.
        """
    @property
    def unique_id(self) -> bytes:
        """
        The chip's 16-byte unique identifier.
        """
class StartedVirtualChip(VirtualChip):
    """
    A started VirtualChip, as a `with VirtualChip(...) as chip:` block gets it: the same chip, with path the terminal it was started on.
    """
    @property
    def path(self) -> str:
        """
        The terminal the chip was started on.
        """
def get_callback_error_handler() -> typing.Optional[typing.Callable[[BaseException], object]]:
    """
    The handler set by set_callback_error_handler, or None.
    """
def set_callback_error_handler(handler: typing.Optional[typing.Callable[[BaseException], object]]) -> None:
    """
    Hand every exception raised by a reader or event callback to handler(exception), with its traceback in exception.__traceback__; None (the default) drops them silently. The handler runs on the reader's thread with the interpreter lock held, right after the failed call, once per exception; the reader carries on with its next reading either way. An exception raised by the handler goes to sys.unraisablehook. Applies to every device of the module.
    """
def to_euler_degrees(q: Quaternion) -> Vector3:
    """
    Convert Quaternion to Euler angles in degrees
    """
AMG: OpMode
AccGyro: OpMode
AccMag: OpMode
AccOnly: OpMode
Compass: OpMode
Config: OpMode
DATA_READY_ACCEL: int = 1
DATA_READY_GYRO: int = 16
DATA_READY_MAG: int = 2
GyroOnly: OpMode
IMUPlus: OpMode
M4G: OpMode
MagGyro: OpMode
MagOnly: OpMode
NDOF: OpMode
NDOF_FMC_Off: OpMode
P0: AxisMapSign
P1: AxisMapSign
P2: AxisMapSign
P3: AxisMapSign
P4: AxisMapSign
P5: AxisMapSign
P6: AxisMapSign
P7: AxisMapSign
__version__: str = '0.1.0'
