# SPDX-License-Identifier: MIT
# 64-bit ARM (Raspberry Pi OS 64-bit, Debian arm64).
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
# Needs g++-aarch64-linux-gnu; the tests also need qemu-user and the arm64
# test libraries (scripts/deps --arm installs them).
set(NAVLET_CROSS_TRIPLE aarch64-linux-gnu)
set(NAVLET_CROSS_PROCESSOR aarch64)
set(NAVLET_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
