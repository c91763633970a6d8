# SPDX-License-Identifier: MIT
# 32-bit ARM with hardware floating point (Raspberry Pi OS 32-bit, Debian armhf).
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
# Needs g++-arm-linux-gnueabihf; the tests also need qemu-user and the armhf
# test libraries (scripts/deps --arm installs them).
set(NAVLET_CROSS_TRIPLE arm-linux-gnueabihf)
set(NAVLET_CROSS_PROCESSOR arm)
set(NAVLET_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
