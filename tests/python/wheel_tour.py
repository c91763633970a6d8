# SPDX-License-Identifier: MIT
"""The README's first Python program after installing the wheel and nothing else.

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
import sysconfig
from pathlib import Path


def tour(readme):
    text = readme.read_text()
    section = text[text.index("\n## A first program\n") :]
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
    # When this interpreter is itself a virtual environment's (the project's
    # .venv), the build tools are in its site-packages, which a nested
    # environment does not see by itself.
    if sys.prefix != sys.base_prefix:
        purelib = subprocess.run(
            [str(python), "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
            capture_output=True, text=True, check=True,
        ).stdout.strip()  # fmt: skip
        Path(purelib, "outer-environment.pth").write_text(sysconfig.get_paths()["purelib"] + "\n")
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
    angles = re.compile(r"roll +-?[0-9.]+ +pitch +-?[0-9.]+ +heading +[0-9.]+")
    assert len(lines) == 5 and all(angles.fullmatch(line) for line in lines), lines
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

    # A program using every public name passes `mypy --strict` against the
    # installed types, and runs.
    program = (source / "tests" / "python" / "typed_app.py").read_text()
    (app / "typed_app.py").write_text(program)
    names = subprocess.run(
        [str(python), "-c", PUBLIC_NAMES], cwd=app, env=env, capture_output=True, text=True, check=True
    ).stdout.split()
    unused = [name for name in names if not re.search(rf"\b{re.escape(name)}\b", program)]
    assert not unused, f"typed_app.py does not use {unused}"
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--python-executable", str(python),
         "typed_app.py"],
        cwd=app, env=env, capture_output=True, text=True,
    )  # fmt: skip
    print(checked.stdout)
    assert checked.returncode == 0, "mypy --strict rejected the program using every public name"
    ran = subprocess.run([str(python), "typed_app.py"], cwd=app, env=env, capture_output=True, text=True, timeout=120)
    assert ran.returncode == 0, ran.stdout + ran.stderr
    print("tour ok")


# The module's public names, and those of its device and virtual chip classes.
PUBLIC_NAMES = """
import libnavlet
names = {n for n in dir(libnavlet) if not n.startswith("_")} | {"__version__"}
for cls in (libnavlet.BNO055, libnavlet.VirtualChip, libnavlet.StartedVirtualChip):
    names |= {n for n in vars(cls) if not n.startswith("_")}
print(" ".join(sorted(names)))
"""


if __name__ == "__main__":
    main()
