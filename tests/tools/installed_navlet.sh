#!/bin/sh
# SPDX-License-Identifier: MIT
# installed_navlet.sh BUILD_DIR
# Installs the runtime and tools components into a temporary prefix and runs the
# installed navlet from there, without LD_LIBRARY_PATH: it must find the
# library beside it and talk to its built-in virtual chip.
set -eu
# The emulator a cross build runs its programs through (empty natively).
run=${NAVLET_TEST_LAUNCHER:-}
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" --component runtime >/dev/null
cmake --install "$build" --prefix "$work/prefix" --component tools >/dev/null
navlet=$work/prefix/bin/navlet
[ -x "$navlet" ] || { echo "navlet not installed in bin/" >&2; exit 1; }

$run "$navlet" --version
status=0
$run "$navlet" info --uart /dev/navlet-missing-123 2>"$work/err" || status=$?
if [ "$status" -ne 3 ]; then
  echo "expected exit 3 for a missing port, got $status:" >&2
  cat "$work/err" >&2
  exit 1
fi
$run "$navlet" info --sim-scenario still | grep -q "^temperature  *25 C$"

# No test double in the user's process: the program defines no function of
# the C library (an interposer would, and every library in the process would
# bind to it). Data such as stderr, copied into every program that uses it,
# does not count. Natively only: a cross build's nm may not read the target.
if [ -z "$run" ] && command -v nm >/dev/null; then
  libc=$(ldd "$navlet" | awk '$1 ~ /^libc\.so/ { print $3 }')
  [ -n "$libc" ] || { echo "no libc among navlet's libraries" >&2; exit 1; }
  nm -D --defined-only "$libc" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u >"$work/libc"
  nm -D --defined-only "$navlet" | awk '$2 ~ /^[TWi]$/ { sub(/@.*/, "", $3); print $3 }' |
    sort -u >"$work/navlet"
  comm -12 "$work/libc" "$work/navlet" >"$work/both"
  if [ -s "$work/both" ]; then
    echo "the installed navlet defines C library functions:" >&2
    cat "$work/both" >&2
    exit 1
  fi
fi
echo "installed navlet runs from its prefix"
