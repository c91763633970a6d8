"""The README's Python tour after installing the wheel and nothing else.

Usage: wheel_tour.py SOURCE_DIR WHEEL_DIR WORK_DIR

Installs the wheel of the source tree (the one libnavlet-*.whl in WHEEL_DIR,
which build_wheel.py made) into a fresh virtual environment in WORK_DIR, then
runs the tour's code block from README.md with that environment's interpreter
in an empty folder, with no PYTHONPATH and nothing preloaded, and has mypy
check the same code against the installed types.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path


def tour(readme):
    text = readme.read_text()
    section = text[text.index("\n## Python\n") :]
    match = re.search(r"```python\n(.*?)```", section, re.S)
    return match.group(1)


def main():
    source, wheels, work = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    wheel = list(wheels.glob("libnavlet-*.whl"))
    assert len(wheel) == 1, "expected one wheel in %s, found %s" % (wheels, wheel)
    work.mkdir(parents=True, exist_ok=True)
    venv = work / "venv"
    shutil.rmtree(venv, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    subprocess.run(
        [str(python), "-m", "pip", "install", "-q", "--disable-pip-version-check", "--no-index", "--no-deps",
         str(wheel[0])],
        check=True, env=env,
    )  # fmt: skip

    app = work / "app"
    shutil.rmtree(app, ignore_errors=True)
    app.mkdir()
    (app / "tour.py").write_text(tour(source / "README.md"))
    done = subprocess.run([str(python), "tour.py"], cwd=app, env=env, capture_output=True, text=True, timeout=60)
    print(done.stdout, done.stderr, sep="\n")
    assert done.returncode == 0, "the tour failed"
    lines = done.stdout.splitlines()
    assert lines[0].startswith("<Vector3 x="), lines[0]
    assert lines[1].startswith("<CalibrationStatus sys="), lines[1]
    readings = [line for line in lines[2:] if re.fullmatch(r"-?\d+\.\d+(e-?\d+)? -?\d+", line)]
    assert len(readings) >= 5, "too few readings from the reader"
    assert "Background async reading thread stopped." in done.stderr
    # The module came from the environment, not from the source or build tree.
    where = subprocess.run(
        [str(python), "-c", "import libnavlet; print(libnavlet.__file__)"],
        cwd=app, env=env, capture_output=True, text=True, check=True,
    ).stdout.strip()  # fmt: skip
    assert where.startswith(str(venv)), where

    # The installed types are found from the application's folder.
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--python-executable", str(python), "tour.py"],
        cwd=app, env=env, capture_output=True, text=True,
    )  # fmt: skip
    print(checked.stdout)
    assert checked.returncode == 0, "mypy rejected the tour"
    print("tour ok")


if __name__ == "__main__":
    main()
