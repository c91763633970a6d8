# SPDX-License-Identifier: MIT
"""Every code block of README.md, python/README.md and docs/*.md, compiled or run against the virtual chip.

Usage: doc_blocks.py --source DIR --work DIR --navlet EXE --library LIB --cxx CXX --cc CC
                     --sim-static LIB --sim-preload LIB [--include DIR]... [--path DIR]...
                     [--pythonpath DIR] [--only FILE]

A block's language is the first word after its opening fence; every block
must have one of these:

  cpp      compiled as C++20 against the library and run. A block with its own
           main() is a whole program; any other block is the body of a function
           that gets `navletlib::BNO055& imu`, a device already started with
           begin() on the virtual chip.
  c        the same in C11, with `bno055_handle imu`.
           Blocks that use the virtual chip's own interface (navletsim) are
           linked with its library.
  python   run with the built module on the path. A block that imports
           libnavlet itself is a whole script; any other block runs after a
           prelude that starts `imu` on the virtual chip.
  sh       run by bash -eu in an empty folder, with navlet and the examples on
           PATH; background jobs are ended after it.
  text     output or a file's contents: not run.

Links to files of the tree and to their headings must lead somewhere.

A second word `norun` compiles a C, C++ or Python block without running it
and checks a shell block's syntax only (commands that need hardware, root or
a long time). Before anything runs, `navlet sim` serves the virtual chip, and
the path /tmp/bno055 the documentation uses for it is replaced in every block
by that simulator's link, so that runs in parallel do not meet. Its
calibration is hurried (all four levels rise by one every 100 ms after each
reset), so that a block waiting for full calibration ends soon.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

DOC_PATH = "/tmp/bno055"
FENCE = re.compile(r"^(\s*)```(.*)$")
LANGUAGES = {"cpp", "c", "python", "sh", "text"}
TIMEOUT = 90


@dataclass
class Block:
    file: Path
    line: int  # of the first line of code
    language: str
    norun: bool
    code: str

    @property
    def where(self):
        return f"{self.file}:{self.line}"


def blocks(path, source):
    """The fenced blocks of one Markdown file, indented ones (in lists) included."""
    found, lines, i = [], path.read_text().splitlines(), 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, words = m.group(1), m.group(2).split()
        start, body = i + 1, []
        i += 1
        while i < len(lines) and not re.match(rf"^{re.escape(indent)}```\s*$", lines[i]):
            body.append(lines[i][len(indent) :] if lines[i].startswith(indent) else lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{path}:{start}: code block never closed")
        i += 1
        language = words[0] if words else ""
        found.append(Block(path.relative_to(source), start + 1, language, "norun" in words[1:], "\n".join(body) + "\n"))
    return found


CPP_PRELUDE = """#include <navletlib/navletlib.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

static void example(navletlib::BNO055& imu) {
    (void)imu;
"""
CPP_MAIN = """}

int main() {
    navletlib::BNO055 imu(navletlib::BNO055::UARTConfig{.device = "%s"});
    if (!imu.begin(navletlib::OpMode::NDOF))
        return 1;
    example(imu);
    return 0;
}
"""
C_PRELUDE = """#define _POSIX_C_SOURCE 200809L
#include <navlet.h>
#include <navletsim/navletsim.h>

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static void example(bno055_handle imu) {
    (void)imu;
"""
C_MAIN = """}

int main(void) {
    bno055_handle imu = bno055_create_uart("%s", 115200);
    if (imu == NULL || !bno055_begin(imu, BNO055_MODE_NDOF))
        return 1;
    example(imu);
    bno055_destroy(imu);
    return 0;
}
"""
PY_PRELUDE = """import time

import libnavlet

imu = libnavlet.BNO055(libnavlet.UARTConfig(device="%s"))
assert imu.begin(), "the virtual chip did not start"
"""


class Runner:
    def __init__(self, args, link):
        self.args = args
        self.link = link
        self.work = Path(args.work)
        self.bin = self.work / "bin"
        self.bin.mkdir(parents=True, exist_ok=True)
        for name in ("navlet",):
            target = self.bin / name
            target.unlink(missing_ok=True)
            target.symlink_to(args.navlet)
        self.env = dict(os.environ)
        self.env["PATH"] = os.pathsep.join([str(self.bin), *args.path, os.environ["PATH"]])
        self.env.pop("LD_PRELOAD", None)
        if args.pythonpath:
            self.env["PYTHONPATH"] = args.pythonpath
        self.env["LD_LIBRARY_PATH"] = str(Path(args.library).parent)

    def source(self, block):
        return block.code.replace(DOC_PATH, str(self.link))

    def folder(self, block, n):
        name = re.sub(r"[^A-Za-z0-9]+", "_", str(block.file)) + f"_{block.line}_{n}"
        folder = self.work / "blocks" / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        return folder

    def compile(self, block, folder):
        code = self.source(block)
        line = f'#line {block.line} "{block.file}"\n'
        if block.language == "cpp":
            text = line + code if "int main(" in code else CPP_PRELUDE + line + code + CPP_MAIN % self.link
            src, compiler, std = folder / "block.cpp", self.args.cxx, "-std=c++20"
        else:
            text = line + code if "int main(" in code else C_PRELUDE + line + code + C_MAIN % self.link
            src, compiler, std = folder / "block.c", self.args.cc, "-std=c11"
        src.write_text(text)
        exe = folder / "block"
        includes = [f"-I{d}" for d in self.args.include]
        lib = Path(self.args.library)
        # The virtual chip's libraries for the blocks that use it: the static
        # C++ library, or the C interface in the preload library.
        sim = []
        if "navletsim" in code:
            sim = [self.args.sim_static] if block.language == "cpp" else [self.args.sim_preload]
            sim.append(f"-Wl,-rpath,{Path(self.args.sim_preload).parent}")
        command = [compiler, std, "-Wall", "-Wextra", "-Werror", *includes, str(src), "-o", str(exe),
                   *sim, f"-L{lib.parent}", f"-Wl,-rpath,{lib.parent}", "-lnavletlib", "-lpthread"]  # fmt: skip
        done = subprocess.run(command, capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            return f"does not compile:\n{done.stderr}"
        return exe

    def run(self, command, folder):
        try:
            done = subprocess.run(command, cwd=folder, env=self.env, capture_output=True, text=True,
                                  timeout=TIMEOUT, start_new_session=True)  # fmt: skip
        except subprocess.TimeoutExpired:
            return f"did not end within {TIMEOUT} s"
        if done.returncode != 0:
            return f"exit {done.returncode}:\n{done.stdout}\n{done.stderr}"
        return None

    def build(self, block, n):
        """Compiles a C or C++ block: its program, or why not."""
        folder = self.folder(block, n)
        if block.language in ("cpp", "c"):
            return folder, self.compile(block, folder)
        return folder, None

    def check(self, block, folder, exe):
        if block.language in ("cpp", "c"):
            if isinstance(exe, str):
                return exe
            return None if block.norun else self.run([str(exe)], folder)
        if block.language == "python":
            code = self.source(block)
            if "import libnavlet" not in code:
                code = PY_PRELUDE % self.link + code
            script = folder / "block.py"
            script.write_text(code)
            if block.norun:
                return self.run([sys.executable, "-m", "py_compile", str(script)], folder)
            return self.run([sys.executable, str(script)], folder)
        if block.language == "sh":
            script = folder / "block.sh"
            # Background jobs (a `navlet sim &`) end with the block.
            script.write_text("trap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n" + self.source(block))
            return self.run(["bash", "-n" if block.norun else "-eu", str(script)], folder)
        return None


LINK = re.compile(r"\]\(([^)\s]+)\)")


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped, blanks as '-'."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def broken_links(path, source):
    """Links to files of the tree (and their headings) that are not there."""
    problems = []
    for n, line in enumerate(path.read_text().splitlines(), 1):
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue  # a web address
            file, _, anchor = target.partition("#")
            where = (path.parent / file).resolve() if file else path
            if not where.exists():
                problems.append(f"{path.relative_to(source)}:{n}: no file {file}")
            elif anchor and where.suffix == ".md":
                headings = {slug(h) for h in re.findall(r"^#+ (.*)$", where.read_text(), re.M)}
                if anchor not in headings:
                    problems.append(f"{path.relative_to(source)}:{n}: no heading #{anchor} in {file or path.name}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--work", "--navlet", "--library", "--cxx", "--cc"):
        parser.add_argument(option, required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--sim-static", required=True, help="the virtual chip's C++ library")
    parser.add_argument("--sim-preload", required=True, help="the virtual chip's preload library")
    parser.add_argument("--path", action="append", default=[], help="a folder for the shell blocks' PATH")
    parser.add_argument("--pythonpath")
    parser.add_argument("--only", help="one Markdown file, relative to the source")
    args = parser.parse_args()

    source = Path(args.source)
    files = [source / "README.md", source / "python" / "README.md", *sorted((source / "docs").glob("*.md"))]
    if args.only:
        files = [source / args.only]
    found = [b for f in files for b in blocks(f, source)]
    links = [p for f in files for p in broken_links(f, source)]
    for problem in links:
        print(problem)
    if links:
        return 1
    unknown = [b for b in found if b.language not in LANGUAGES]
    for b in unknown:
        print(f"{b.where}: a code block needs a language ({', '.join(sorted(LANGUAGES))}), not {b.language!r}")
    if unknown:
        return 1
    if not args.pythonpath:
        print("the Python module is not built: Python blocks are only compiled")
        for b in found:
            if b.language == "python":
                b.norun = True

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    link = work / "bno055"
    link.unlink(missing_ok=True)
    sim = subprocess.Popen([args.navlet, "sim", "--uart-link", str(link), "--baud", "0",
                            "--calibration", "ramp", "--calibration-step", "100"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)  # fmt: skip
    try:
        # The link exists once the simulator printed it.
        if sim.stdout.readline().strip() != str(link):
            print("navlet sim did not start:", sim.stderr.read())
            return 1
        runner = Runner(args, link)
        checked = [b for b in found if b.language != "text"]
        # Compiling is most of the work: two at a time. The runs take turns,
        # since the simulator's line serves one program at a time.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            built = list(pool.map(lambda nb: runner.build(nb[1], nb[0]), enumerate(checked)))
        results = [runner.check(b, folder, exe) for b, (folder, exe) in zip(checked, built)]
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=30)
    failed = 0
    for block, problem in zip(checked, results):
        verdict = "ok" if problem is None else "FAILED"
        kind = block.language + (" (compiled only)" if block.norun and block.language != "sh" else "")
        print(f"{block.where}: {kind}: {verdict}")
        if problem is not None:
            failed += 1
            print("    " + problem.replace("\n", "\n    "))
    print(f"{len(checked) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
