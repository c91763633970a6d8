# SPDX-License-Identifier: MIT
"""A small application: warn when a BNO055 tilts too far from level.

    python3 tilt_alarm.py /dev/ttyUSB0 --limit 30

The tilt is the angle between the sensor's Z axis and the vertical, from the
gravity vector. test_tilt_alarm.py tests this code against the module's
virtual chip, without any hardware.
"""

import argparse
import math
import sys
import time

import libnavlet


class TiltAlarm:
    def __init__(self, imu, limit_deg):
        self.imu = imu
        self.limit_deg = limit_deg

    def tilt_deg(self):
        """The tilt in degrees, or None when the sensor could not be read."""
        g = self.imu.get_gravity()
        if g is None:
            return None
        norm = math.sqrt(g.x * g.x + g.y * g.y + g.z * g.z)
        if norm == 0.0:
            return None
        return math.degrees(math.acos(max(-1.0, min(1.0, g.z / norm))))

    def check(self):
        """True when tilted beyond the limit, False when not, None when unknown."""
        tilt = self.tilt_deg()
        return None if tilt is None else tilt > self.limit_deg


def main(argv=None):
    parser = argparse.ArgumentParser(description="Warn when a BNO055 tilts too far.")
    parser.add_argument("port", help="serial port of the BNO055, e.g. /dev/ttyUSB0")
    parser.add_argument("--limit", type=float, default=30.0, help="tilt limit in degrees (default 30)")
    args = parser.parse_args(argv)
    with libnavlet.BNO055(libnavlet.UARTConfig(device=args.port)) as imu:
        if not imu.begin(libnavlet.NDOF):
            print(f"no BNO055 answers on {args.port}", file=sys.stderr)
            return 1
        alarm = TiltAlarm(imu, args.limit)
        while True:
            state = alarm.check()
            if state is None:
                print("sensor not readable", file=sys.stderr)
            elif state:
                print(f"tilted {alarm.tilt_deg():.0f} degrees", flush=True)
            time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
