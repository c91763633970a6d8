# SPDX-License-Identifier: MIT
"""Writes the libnavlet-stubs package from the built module.

    generate_stubs.py MODULE_DIR OUTPUT_DIR

pybind11-stubgen reads the signatures and docstrings of the module found in
MODULE_DIR; the result is then edited where the module cannot state a type:
a reader's callback is taken as any object (the module accepts objects that
cannot be called, and reports the failure at each delivery), so its type
comes from the table below. The package is written to
OUTPUT_DIR/libnavlet-stubs/__init__.pyi.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# The parameter whose type the module cannot state, per function: its name
# and what a checker should hold callers to.
CALLBACKS = {
    "start_async_reading": ("callback", "typing.Callable[[AllData], object]"),
    "start_async_reading_timed": ("callback", "typing.Callable[[AllData, int], object]"),
    "start_raw_async_reading": ("callback", "typing.Callable[[RawSensorData], object]"),
    "start_raw_async_reading_timed": ("callback", "typing.Callable[[RawSensorData, int], object]"),
    "start_interrupt_driven_reading": ("callback", "typing.Callable[[RawSensorData], object]"),
    "start_interrupt_driven_reading_timed": ("callback", "typing.Callable[[RawSensorData, int], object]"),
    "start_motion_event_reading": ("callback", "typing.Callable[[MotionEvent, int], object]"),
    "set_callback_error_handler": ("handler", "typing.Optional[typing.Callable[[BaseException], object]]"),
}
# Results the module gives as any object.
RESULTS = {
    "get_callback_error_handler": "typing.Optional[typing.Callable[[BaseException], object]]",
}
# Whole lines whose types the module cannot state: the device's __enter__
# returns the device itself (as any object, to hand back the same object).
LINES = {
    "    def __enter__(self) -> typing.Any:\n": "    def __enter__(self) -> BNO055:\n",
}


# What pybind11 registers in a form that a stub may not state as it is:
# comparisons taking only their own class (the stub takes any object, as
# object.__eq__ does), an __all__ the module does not have, the __hash__ = None of a class with ==, and a method
# defined twice with one signature (an enumeration's own __str__ replaced),
# which is one method.
SHAPES = [
    # The module keeps no __all__: every public name is exported.
    (re.compile(r"^__all__: .*\n", re.M), ""),
    (re.compile(r"def __eq__\(self, arg0: \w+\) -> bool:"), "def __eq__(self, arg0: object) -> bool:"),
    (re.compile(r"(__hash__: typing\.ClassVar\[None\] = None)\n"), r"\1  # type: ignore[assignment]\n"),
    (
        re.compile(r"    @typing\.overload\n(    def (\w+)\(self\) -> (\S+):\n        \.\.\.\n)"
                   r"    @typing\.overload\n    def \2\(self\) -> \3:\n        \.\.\.\n"),
        r"\1",
    ),
]


def retype(stub):
    """The generated stub with the table's types in place."""
    for pattern, replacement in SHAPES:
        stub = pattern.sub(replacement, stub)
    for function, (parameter, annotation) in CALLBACKS.items():
        pattern = re.compile(rf"(def {function}\([^\n]*?\b{parameter}: )([^,)]+)")
        stub, count = pattern.subn(lambda m: m.group(1) + annotation, stub)
        if count == 0:
            sys.exit(f"generate_stubs: no parameter {parameter} of {function} in the generated stub")
    for function, annotation in RESULTS.items():
        pattern = re.compile(rf"(def {function}\([^\n]*?\) -> )([^:\n]+)(:)")
        stub, count = pattern.subn(lambda m: m.group(1) + annotation + m.group(3), stub)
        if count == 0:
            sys.exit(f"generate_stubs: no result of {function} in the generated stub")
    for line, replacement in LINES.items():
        if stub.count(line) != 1:
            sys.exit(f"generate_stubs: expected one line {line.strip()!r} in the generated stub")
        stub = stub.replace(line, replacement)
    if "import typing\n" not in stub:
        stub = stub.replace("from __future__ import annotations\n", "from __future__ import annotations\nimport typing\n", 1)
    return stub


def main():
    module_dir, output = Path(sys.argv[1]), Path(sys.argv[2])
    # The module's folder first, ahead of what the caller set: pip's isolated
    # build environment reaches pybind11-stubgen through PYTHONPATH, so it
    # is kept rather than replaced.
    inherited = os.environ.get("PYTHONPATH")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(module_dir)] + ([inherited] if inherited else [])))
    env.pop("LD_PRELOAD", None)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(
            [sys.executable, "-m", "pybind11_stubgen", "libnavlet", "--output-dir", work, "--exit-code",
             # The enumerations' members appear as defaults.
             "--enum-class-locations", ".+:libnavlet"],
            check=True, env=env,
        )  # fmt: skip
        generated = Path(work) / "libnavlet.pyi"
        if not generated.exists():
            generated = Path(work) / "libnavlet" / "__init__.pyi"
        stub = retype(generated.read_text())
    package = output / "libnavlet-stubs"
    shutil.rmtree(package, ignore_errors=True)
    package.mkdir(parents=True)
    (package / "__init__.pyi").write_text(stub)


if __name__ == "__main__":
    main()
