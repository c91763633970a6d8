#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Print the orientation of a BNO055 on an I2C bus a few times a second.

    python3 read_orientation.py /dev/i2c-1
    python3 read_orientation.py /dev/i2c-0 --address 0x29 --count 20

Each line shows roll, pitch and yaw in degrees (from the fused quaternion) and
the four calibration levels (0 to 3). Move the sensor in a figure of eight and
set it down in a few positions until all four reach 3.
"""

import argparse
import sys
import time

import libnavlet


def main(argv=None):
    parser = argparse.ArgumentParser(description="Print the orientation of a BNO055.")
    parser.add_argument("device", nargs="?", default="/dev/i2c-1", help="I2C device (default /dev/i2c-1)")
    parser.add_argument("--address", type=lambda s: int(s, 0), default=0x28, help="7-bit address (default 0x28)")
    parser.add_argument("--count", type=int, default=0, help="number of lines, 0 for no end (default 0)")
    parser.add_argument("--interval", type=float, default=0.2, help="seconds between lines (default 0.2)")
    args = parser.parse_args(argv)

    imu = libnavlet.BNO055(args.address, args.device)
    if not imu.begin(libnavlet.NDOF):  # detect, reset, configure: about 0.75 s
        print(f"no BNO055 answers at {args.address:#04x} on {args.device}", file=sys.stderr)
        return 1

    printed = 0
    try:
        while args.count == 0 or printed < args.count:
            q = imu.get_quaternion()
            status = imu.get_calibration_status()
            if q is None or status is None:
                print("read failed", file=sys.stderr)
            else:
                e = libnavlet.to_euler_degrees(q)
                print(
                    f"roll {e.x:7.2f}  pitch {e.y:7.2f}  yaw {e.z:7.2f}   "
                    f"calibration sys {status.sys} gyro {status.gyro} accel {status.accel} mag {status.mag}",
                    flush=True,
                )
            printed += 1
            time.sleep(args.interval)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
