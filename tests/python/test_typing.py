# SPDX-License-Identifier: MIT
"""The types shipped for checkers: the stub-only package is found where
PEP 561 says (from any folder), it states the module truly (mypy's stubtest),
and it catches what it should in application code."""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import libnavlet

ROOT = Path(__file__).resolve().parents[2]
# The stubs the build generated from the module (NAVLET_STUBS_DIR, set by the
# build's test), else the copy kept in the sources for cross builds.
KEPT = ROOT / "python" / "libnavlet-stubs"
GENERATED = os.environ.get("NAVLET_STUBS_DIR")
STUBS = Path(GENERATED) / "libnavlet-stubs" if GENERATED else KEPT


APP = """
    import libnavlet

    chip = libnavlet.VirtualChip("turning", rate_dps=90.0)
    with libnavlet.BNO055(libnavlet.UARTConfig(device=chip.start(), baud_rate=9600)) as imu:
        ok: bool = imu.begin(libnavlet.NDOF)
        q = imu.get_quaternion()
        if q is not None:
            heading: float = libnavlet.to_euler_degrees(q).z
        imu.start_async_reading(50.0, lambda data: print(data.accel.x, data.temp))
        imu.log_to_python()
    chip.stop()
"""

WRONG = """
    import libnavlet

    imu = libnavlet.BNO055(0x28, "/dev/i2c-1")
    imu.begin(8)
    temp: str = imu.get_temperature()
    imu.start_raw_async_reading(50.0, lambda data: data.temp)
"""


@pytest.fixture(scope="module")
def environment(tmp_path_factory):
    """A virtual environment holding nothing but the stub package, installed
    as the wheel installs it, and an empty folder to check code from."""
    base = tmp_path_factory.mktemp("typing")
    venv = base / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True)
    python = venv / "bin" / "python"
    purelib = subprocess.run(
        [str(python), "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
        capture_output=True, text=True, check=True,
    ).stdout.strip()  # fmt: skip
    shutil.copytree(STUBS, Path(purelib) / "libnavlet-stubs")
    work = base / "app"
    work.mkdir()
    return python, work


def mypy(environment, source):
    python, work = environment
    (work / "app.py").write_text(textwrap.dedent(source))
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--python-executable", str(python), "app.py"],
        capture_output=True, text=True, cwd=work,
    )  # fmt: skip


def test_checker_finds_the_types_from_any_folder(environment):
    done = mypy(environment, APP)
    assert done.returncode == 0, done.stdout
    assert "Success" in done.stdout


def test_checker_catches_wrong_use(environment):
    done = mypy(environment, WRONG)
    assert done.returncode == 1
    assert 'Argument 1 to "begin" of "BNO055" has incompatible type "int"; expected "OpMode"' in done.stdout
    assert 'Incompatible types in assignment (expression has type "int | None", variable has type "str")' in done.stdout
    assert '"RawSensorData" has no attribute "temp"' in done.stdout


def test_stub_states_the_module_truly(tmp_path):
    # stubtest compares the stub with the module imported here; the
    # allowlist names what pybind11 does that a stub cannot state.
    (tmp_path / "libnavlet.pyi").write_text((STUBS / "__init__.pyi").read_text())
    env = dict(os.environ, MYPYPATH=str(tmp_path), PYTHONPATH=os.path.dirname(libnavlet.__file__))
    done = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "libnavlet",
         "--allowlist", str(ROOT / "python" / "stubtest-allowlist.txt")],
        capture_output=True, text=True, cwd=tmp_path, env=env,
    )  # fmt: skip
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.skipif(GENERATED is None, reason="needs the stubs the build generated (NAVLET_STUBS_DIR)")
def test_the_kept_copy_is_what_the_module_generates():
    """Cross builds cannot import the module they build and install the copy
    kept in the sources instead; it must not drift from the module."""
    kept = (KEPT / "__init__.pyi").read_text()
    generated = (STUBS / "__init__.pyi").read_text()
    assert kept == generated, (
        f"python/libnavlet-stubs/__init__.pyi differs from the stubs the module generates: "
        f"copy {STUBS / '__init__.pyi'} over it"
    )
