#!/bin/sh
# SPDX-License-Identifier: MIT
# install_consumer.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX
set -eu
build=$1
consumer=$2
cxx=$3
. "$(dirname "$0")/installed_prefix.sh"

# CMake package
cmake -S "$consumer" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" $run "$work/cmake-build/consumer"
LD_LIBRARY_PATH="$libdir" $run "$work/cmake-build/sim_consumer"

# pkg-config
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs navletlib)
# shellcheck disable=SC2086
"$cxx" -std=c++20 -Wall -Wextra -Werror "$consumer/main.cpp" -o "$work/pc-consumer" $flags
LD_LIBRARY_PATH="$libdir" $run "$work/pc-consumer"
echo "installed packages usable through find_package and pkg-config"
