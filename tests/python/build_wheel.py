# SPDX-License-Identifier: MIT
"""Builds the wheel of the source tree once, for every test that installs it.

Usage: build_wheel.py SOURCE_DIR BUILD_DIR WHEEL_DIR

`pip wheel` of the source tree with the build tools of the interpreter's own
site-packages (no index needed), its CMake build directory kept in BUILD_DIR
so that later runs are incremental; WHEEL_DIR ends up holding exactly one
libnavlet-*.whl, the one just built.
"""

import os
import subprocess
import sys
from pathlib import Path


def main():
    source, build, wheels = (Path(arg) for arg in sys.argv[1:4])
    wheels.mkdir(parents=True, exist_ok=True)
    for old in wheels.glob("libnavlet-*.whl"):
        old.unlink()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
    subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "-q", "--disable-pip-version-check", "--no-build-isolation",
         "--no-deps", f"--config-settings=build-dir={build}", "--wheel-dir", str(wheels), str(source)],
        check=True, env=env,
    )  # fmt: skip
    built = list(wheels.glob("libnavlet-*.whl"))
    assert len(built) == 1, built
    print("built", built[0])


if __name__ == "__main__":
    main()
