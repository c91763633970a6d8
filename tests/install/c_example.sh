#!/bin/sh
# SPDX-License-Identifier: MIT
# c_example.sh BUILD_DIR EXAMPLE_SOURCE CC
# Installs the build into a temporary prefix, compiles the C example against
# it through pkg-config as strict C11, and runs it on a bus that does not
# exist: it must fail cleanly, with exit status 1 and a message.
set -eu
build=$1
example=$2
cc=$3
. "$(dirname "$0")/installed_prefix.sh"

flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs navletlib)
# shellcheck disable=SC2086
"$cc" -std=c11 -pedantic -Wall -Wextra -Werror "$example" -o "$work/read_orientation" $flags

status=0
LD_LIBRARY_PATH="$libdir" $run "$work/read_orientation" "$work/no-such-i2c-bus" 2 \
  >"$work/out" 2>"$work/err" || status=$?
if [ "$status" -ne 1 ] || ! grep -q "cannot open .*no-such-i2c-bus: No such file or directory" "$work/err"; then
  echo "expected a clean failure (exit 1) with the system's reason, got exit $status:" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
# --help is help, not a device path; another option is a usage error.
LD_LIBRARY_PATH="$libdir" $run "$work/read_orientation" --help >"$work/out" 2>"$work/err"
grep -q "^usage: " "$work/out" || { cat "$work/out" "$work/err" >&2; exit 1; }
status=0
LD_LIBRARY_PATH="$libdir" $run "$work/read_orientation" --verbose >"$work/out" 2>"$work/err" || status=$?
if [ "$status" -ne 2 ] || ! grep -q "^usage: " "$work/err"; then
  echo "expected a usage error (exit 2) for an unknown option, got exit $status" >&2
  exit 1
fi
echo "C example builds against the installed library, answers --help and fails cleanly without a chip"
