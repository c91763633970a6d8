#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Record a stream of readings and plot orientation and calibration over time.

Runs `navlet stream --format csv` (against the built-in virtual chip unless a
bus is given after `--`) for a few seconds, or reads a CSV recorded earlier,
and draws two panels to a PNG: roll, pitch and heading in degrees, and the
four calibration levels (0 to 3).

    plot_stream.py -o stream.png                       # virtual chip, 8 s
    plot_stream.py -o stream.png -- --uart /dev/ttyUSB0
    navlet stream --format csv --seconds 30 > run.csv; plot_stream.py --csv run.csv -o run.png

Needs matplotlib (pip install matplotlib).
"""

import argparse
import csv
import io
import math
import os
import shutil
import subprocess
import sys


def find_navlet(explicit):
    """The navlet program: as given, on PATH, or in a build folder of this tree."""
    if explicit:
        return explicit
    found = shutil.which("navlet")
    if found:
        return found
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    for entry in sorted(os.listdir(root)):
        candidate = os.path.join(root, entry, "tools", "navlet", "navlet")
        if entry.startswith("build") and os.access(candidate, os.X_OK):
            return candidate
    sys.exit("plot_stream: navlet not found; give --navlet PATH or put it on PATH")


def record(navlet, seconds, rate, bus_args):
    """Runs navlet stream and returns its CSV output."""
    cmd = [navlet, "stream", "--format", "csv", "--seconds", str(seconds), "--rate", str(rate)] + bus_args
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    if result.returncode != 0:
        sys.exit("plot_stream: navlet stream failed (exit %d): %s" % (result.returncode, result.stderr.strip()))
    return result.stdout


def read_columns(text):
    """Columns of the CSV by name; empty cells (levels not read yet) become NaN."""
    rows = list(csv.DictReader(io.StringIO(text)))
    if not rows:
        sys.exit("plot_stream: no samples in the recording")
    if "heading" not in rows[0]:
        sys.exit("plot_stream: the recording has no orientation (recorded with --raw?)")
    columns = {}
    for name in ("t", "roll", "pitch", "heading", "cal_sys", "cal_gyro", "cal_accel", "cal_mag"):
        columns[name] = [float(r[name]) if r[name] != "" else math.nan for r in rows]
    return columns


def unwrap(values):
    """Angles made continuous: a step of more than half a turn is a wrap
    (heading from 359 to 0 degrees), not a turn, and is taken out."""
    out = []
    offset = 0.0
    for i, v in enumerate(values):
        if i > 0 and not math.isnan(v) and not math.isnan(values[i - 1]):
            step = v - values[i - 1]
            if step > 180.0:
                offset -= 360.0
            elif step < -180.0:
                offset += 360.0
        out.append(v + offset)
    return out


def load_matplotlib():
    """pyplot on a file-only backend; checked before anything is recorded."""
    try:
        import matplotlib
    except ImportError:
        sys.exit("plot_stream: needs matplotlib (pip install matplotlib, or scripts/deps)")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def plot(plt, columns, output, title):
    t = columns["t"]
    fig, (top, bottom) = plt.subplots(
        2, 1, sharex=True, figsize=(8, 5), height_ratios=[3, 2], constrained_layout=True
    )
    for name in ("roll", "pitch", "heading"):
        top.plot(t, unwrap(columns[name]), label=name, linewidth=1.5)
    top.set_ylabel("degrees (unwrapped)")
    top.set_title(title)
    top.legend(loc="upper right", ncol=3, fontsize="small")
    top.grid(True, alpha=0.3)

    # Offset slightly so that equal levels stay visible side by side.
    for i, name in enumerate(("sys", "gyro", "accel", "mag")):
        levels = [v + (i - 1.5) * 0.04 for v in columns["cal_" + name]]
        bottom.step(t, levels, where="post", label=name, linewidth=1.5)
    bottom.set_ylim(-0.3, 3.3)
    bottom.set_yticks([0, 1, 2, 3])
    bottom.set_ylabel("calibration")
    bottom.set_xlabel("time (s)")
    bottom.legend(loc="lower right", ncol=4, fontsize="small")
    bottom.grid(True, alpha=0.3)

    fig.savefig(output, dpi=80)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", default="stream.png", help="PNG to write (default: stream.png)")
    parser.add_argument("--csv", help="plot this recording ('-' for standard input) instead of recording one")
    parser.add_argument("--save-csv", help="also keep the recording in this file")
    parser.add_argument("--navlet", help="the navlet program (default: on PATH or in a build folder)")
    parser.add_argument("--seconds", type=float, default=8.0, help="how long to record (default: 8)")
    parser.add_argument("--rate", type=float, default=20.0, help="samples per second (default: 20)")
    parser.add_argument("--title", default="BNO055 stream", help="title above the plot")
    parser.add_argument("bus", nargs=argparse.REMAINDER, help="after --: options for navlet stream (--uart DEV ...)")
    args = parser.parse_args()
    bus_args = args.bus[1:] if args.bus[:1] == ["--"] else args.bus
    plt = load_matplotlib()

    if args.csv == "-":
        text = sys.stdin.read()
    elif args.csv:
        try:
            with open(args.csv, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as e:
            sys.exit("plot_stream: cannot read %s: %s" % (args.csv, e.strerror if isinstance(e, OSError) else e))
    else:
        text = record(find_navlet(args.navlet), args.seconds, args.rate, bus_args)
    if args.save_csv:
        with open(args.save_csv, "w", encoding="utf-8") as f:
            f.write(text)
    columns = read_columns(text)
    plot(plt, columns, args.output, args.title)
    print("%d samples over %.1f s plotted to %s" % (len(columns["t"]), columns["t"][-1] - columns["t"][0], args.output))


if __name__ == "__main__":
    main()
