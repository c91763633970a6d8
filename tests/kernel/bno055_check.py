# SPDX-License-Identifier: MIT
"""Judges one run of the kernel's BNO055 serial driver against `navlet sim`.

    python3 bno055_check.py SCENARIO GUEST_CONSOLE SIM_LOG

GUEST_CONSOLE holds the "kv NAME VALUE" lines of tests/kernel/bno055_guest.sh,
SIM_LOG the transaction log of `navlet sim --log`. Checks that every
transaction went through at the first attempt (no error answer, no refusal,
no unused byte), that the driver found the chip's identity, and that the
values it shows are those of a physical chip in SCENARIO. Prints each failed
check and exits 1 when there is one.
"""
import math
import re
import sys

G = 9.80665


def main(scenario, console_path, log_path):
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    kv = {}
    with open(console_path, errors="replace") as f:
        for line in f:
            m = re.match(r"kv (\S+) ?(.*)$", line.rstrip("\n"))
            if m:
                kv[m.group(1)] = m.group(2).strip()
    with open(log_path) as f:
        # Lines starting with '#' are the log's own header, not transactions.
        log = [line.strip() for line in f if line.strip() and not line.startswith("#")]

    # The line: only transactions that succeeded and their answers.
    transaction = re.compile(r"^\d+\.\d+ UART [RW] p[01] 0x[0-9A-F]{2} \d+ \[[0-9A-F ]*\] ok$")
    answer = re.compile(r"^\d+\.\d+ UART answer \[(BB [0-9A-F ]+|EE 01)\]$")
    bad = [line for line in log if not transaction.match(line) and not answer.match(line)]
    check(not bad, f"transactions that did not go through at once: {bad[:5]}")
    check(len(log) > 20, f"the driver hardly talked to the chip ({len(log)} log lines)")

    reads = {}
    for line in log:
        m = re.match(r"^\S+ UART R (p[01]) 0x([0-9A-F]{2}) (\d+) \[([0-9A-F ]*)\] ok$", line)
        if m:
            first = int(m.group(2), 16)
            for i, byte in enumerate(m.group(4).split()):
                reads[(m.group(1), first + i)] = byte
    check(reads.get(("p0", 0x00)) == "A0", "the chip id (0xA0) was read")
    check(("p0", 0x04) in reads and ("p0", 0x05) in reads, "the firmware revision was read")
    uid = "".join(reads.get(("p1", 0x50 + i), "??") for i in range(16)).lower()
    check(kv.get("fusion.serialnumber", "").replace(" ", "").lower() == uid,
          f"serialnumber {kv.get('fusion.serialnumber')!r} is the unique ID {uid!r}")
    firmware = kv.get("debug.firmware_version")
    if firmware is not None:
        # SW_REV_ID: the major number at 0x05, the minor at 0x04.
        major, minor = (int(reads.get(("p0", r), "0"), 16) for r in (0x05, 0x04))
        want = f"ver: {major:#x}, rev: {minor:#x}"
        check(firmware == want, f"firmware_version {firmware!r} is {want!r}")

    check(kv.get("fusion.name") == "bno055", f"name {kv.get('fusion.name')!r}")
    check(kv.get("dmesg", "") == "", f"the driver complained: {kv.get('dmesg')!r}")
    calibration = kv.get("fusion.calibration_data", "").split()
    check(len(calibration) == 22, f"calibration_data is the 22-byte offset block: {calibration}")

    def number(name):
        try:
            return float(kv[name].split()[0])
        except (KeyError, IndexError, ValueError):
            failures.append(f"{name} missing or not a number: {kv.get(name)!r}")
            return math.nan

    def vector(mode, channel, scale_channel=None):
        scale = number(f"{mode}.in_{scale_channel or channel}_scale")
        return [number(f"{mode}.in_{channel}_{axis}_raw") * scale for axis in "xyz"]

    def norm(v):
        return math.sqrt(sum(x * x for x in v))

    # The angular rate in the unit the driver chose in UNIT_SEL (radians a
    # second: 900 counts each). Its in_anglvel_scale in the sensors' own mode
    # follows GYR_CONFIG_0's range code the other way round from the
    # datasheet (code 0, +-2000 dps, shown as the finest step), so the chip is
    # judged by its counts, not by that scale.
    unit_sel = [line for line in log if re.search(r"UART W p0 0x3B 1 \[[0-9A-F]{2}\] ok$", line)]
    check(unit_sel and int(unit_sel[-1].split("[")[1][:2], 16) & 0x02,
          f"the driver chose radians a second for the gyroscope: {unit_sel[-1:]}")
    for mode in ("fusion", "amg", "fmc-off"):
        accel = vector(mode, "accel")
        check(abs(norm(accel) - G) < 0.3, f"{mode}: the accelerometer reads 1 g: {accel}")
        gyro = norm([number(f"{mode}.in_anglvel_{axis}_raw") / 900 for axis in "xyz"])
        if scenario == "still":
            check(gyro < 0.01, f"{mode}: a still chip does not turn: {gyro} rad/s")
        else:
            # `navlet sim --scenario turning`: 30 degrees a second.
            check(abs(gyro - math.radians(30)) < 0.05, f"{mode}: a chip turning at 30 dps: {gyro} rad/s")
        # The datasheet's 1/16 uT a count (the driver's in_magn_scale is left
        # out of this judgement of the chip).
        magn = norm([number(f"{mode}.in_magn_{axis}_raw") / 16 for axis in "xyz"])
        check(15 < magn < 70, f"{mode}: the magnetometer reads the Earth's field: {magn} uT")
        temp = number(f"{mode}.in_temp_input") / 1000
        check(-10 < temp < 60, f"{mode}: a room's temperature: {temp} C")
    for mode in ("fusion", "fmc-off"):
        gravity = vector(mode, "gravity")
        check(abs(norm(gravity) - G) < 0.3, f"{mode}: gravity is 1 g: {gravity}")
        linear = norm(vector(mode, "accel_linear", "accel"))
        if scenario == "still":
            check(linear < 0.3, f"{mode}: no linear acceleration: {linear}")
        q = [float(x) for x in kv.get(f"{mode}.in_rot_quaternion_raw", "0").split()]
        check(len(q) == 4 and abs(norm(q) / 16384 - 1) < 0.02, f"{mode}: a unit quaternion: {q}")

    # Every setting written reads back as written.
    sets = {k: v for k, v in kv.items() if ".set." in k}
    check(len(sets) >= 5, f"settings were written: {sorted(sets)}")
    for name, value in kv.items():
        m = re.match(r"^\S+\.set\.\S+$", name)
        if not m:
            continue
        for written, read in re.findall(r"(\S+) -> (\S+)", value):
            try:
                same = abs(float(written) - float(read)) < 1e-6
            except ValueError:
                same = False
            check(same, f"{name}: wrote {written}, read back {read}")
    check(kv.get("amg.fusion_enable") == "0" and kv.get("fusion-again.fusion_enable") == "1",
          "fusion_enable switches the mode")

    for f in failures:
        print(f"bno055 ({scenario}): {f}")
    if not failures:
        print(f"bno055 ({scenario}): {len(log)} transactions and answers, all at once; "
              f"{len(kv)} values checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
