# SPDX-License-Identifier: MIT
"""A Python program reading a replayed recording: libnavlet's VirtualChip made
from the recording, read over its pseudo-terminal. Prints N all-data readings
taken about 10 ms apart, one JSON object a line.

usage: replay_client.py RECORDING N
"""

import json
import sys
import time

import libnavlet


def main() -> int:
    path, n = sys.argv[1], int(sys.argv[2])
    with libnavlet.VirtualChip.from_recording(path) as chip:
        imu = libnavlet.BNO055(libnavlet.UARTConfig(device=chip.path))
        if not imu.begin():
            print("replay_client.py: begin failed", file=sys.stderr)
            return 1
        for _ in range(n):
            r = imu.get_all_data()
            if r is None:
                return 1
            line = {
                name: [getattr(r, name).x, getattr(r, name).y, getattr(r, name).z]
                for name in ("accel", "mag", "gyro", "euler", "linear_accel", "gravity")
            }
            line["quat"] = [r.quat.w, r.quat.x, r.quat.y, r.quat.z]
            line["temp"] = r.temp
            print(json.dumps(line))
            time.sleep(0.01)
        del imu
    return 0


if __name__ == "__main__":
    sys.exit(main())
