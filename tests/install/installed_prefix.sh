# Sourced by the install tests once they have set $build: the emulator a cross
# build runs its programs through (empty natively) in $run, a work folder
# removed on exit in $work, the build installed into $work/prefix, and the
# folders of the installed library ($libdir) and of its pkg-config file ($pcdir).
run=${NAVLET_TEST_LAUNCHER:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libnavletlib.so' | head -n 1)")
pcdir=$(dirname "$(find "$work/prefix" -name 'navletlib.pc' | head -n 1)")
