# SPDX-License-Identifier: MIT
"""The Python reference (docs/reference/python/index.rst) describes every public name of the
module: a method, property, class or function added to the module without its entry fails here."""

import re
from pathlib import Path

import pytest

import libnavlet

REFERENCE = Path(__file__).resolve().parents[2] / "docs" / "reference" / "python" / "index.rst"
DIRECTIVE = re.compile(r"^(\s*)\.\. py:(\w+):: ([A-Za-z_]\w*)")
CONTINUATION = re.compile(r"^\s+([A-Za-z_]\w*)(\(|$)")


def described():
    """(kind, name) of every entry, the extra signatures of a directive included."""
    entries, kind, indent = set(), None, None
    for line in REFERENCE.read_text().splitlines():
        m = DIRECTIVE.match(line)
        if m:
            kind, indent = m.group(2), len(line) - len(line.lstrip()) + len(".. py:") + len(m.group(2)) + 3
            entries.add((kind, m.group(3)))
            continue
        c = CONTINUATION.match(line)
        if kind and c and len(line) - len(line.lstrip()) == indent:
            entries.add((kind, c.group(1)))
        else:
            kind = None
    return entries


ENTRIES = described()


def is_enum(cls):
    return hasattr(cls, "__members__")


def public(obj):
    return sorted(n for n in vars(obj) if not n.startswith("_"))


MODULE_NAMES = [n for n in dir(libnavlet) if not n.startswith("_")]
CLASSES = [n for n in MODULE_NAMES if isinstance(getattr(libnavlet, n), type)]
# Members of the enumerations that the module also exports at its top level
# (libnavlet.NDOF, libnavlet.P1) are described with their enumeration.
EXPORTED_MEMBERS = {n for n in MODULE_NAMES if type(getattr(libnavlet, n)).__name__ in CLASSES and
                    is_enum(type(getattr(libnavlet, n)))}  # fmt: skip


@pytest.mark.parametrize("name", CLASSES)
def test_every_class_has_an_entry(name):
    assert ("class", name) in ENTRIES


@pytest.mark.parametrize("name", sorted(set(MODULE_NAMES) - set(CLASSES) - EXPORTED_MEMBERS))
def test_every_function_and_constant_has_an_entry(name):
    kind = "function" if callable(getattr(libnavlet, name)) else "data"
    assert (kind, name) in ENTRIES


@pytest.mark.parametrize(
    "cls,member",
    [(c, m) for c in CLASSES if not is_enum(getattr(libnavlet, c)) for m in public(getattr(libnavlet, c))
     if callable(getattr(getattr(libnavlet, c), m)) or c in ("BNO055", "VirtualChip")],
)  # fmt: skip
def test_every_method_and_device_property_has_an_entry(cls, member):
    attribute = getattr(getattr(libnavlet, cls), member)
    if isinstance(attribute, property):
        kinds = ("property",)
    elif callable(attribute):
        kinds = ("method", "staticmethod")
    else:  # a class constant
        kinds = ("attribute",)
    assert any((kind, member) in ENTRIES for kind in kinds), f"{cls}.{member}"


def test_the_reader_of_the_reference_finds_overloads_and_constants():
    # The parser itself: a second signature line and a second data name count.
    assert ("method", "__exit__") in ENTRIES
    assert ("data", "DATA_READY_GYRO") in ENTRIES
    assert ("class", "SystemErrorCode") in ENTRIES
