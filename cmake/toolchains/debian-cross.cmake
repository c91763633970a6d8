# SPDX-License-Identifier: MIT
# Shared part of the toolchain files for Debian's cross compilers. The file
# that includes this one sets NAVLET_CROSS_TRIPLE (e.g. arm-linux-gnueabihf),
# NAVLET_CROSS_PROCESSOR and NAVLET_CROSS_QEMU (the qemu-user program).
#
# Libraries for the target come from Debian's multiarch packages
# (dpkg --add-architecture, then e.g. libcmocka-dev:armhf), which install
# under /usr/lib/<triple>: the sysroot is the host's own root. Test programs
# run under qemu-user with that same root as the library root, so no binfmt
# registration is needed; child processes a test starts go through
# NAVLET_TEST_LAUNCHER (see tests/CMakeLists.txt).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${NAVLET_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${NAVLET_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${NAVLET_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NAVLET_CROSS_TRIPLE}-g++)

# Programs (the emulator, sh, python) are the host's; libraries, headers and
# CMake packages are looked up for the target architecture first.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(NAVLET_QEMU_PROGRAM ${NAVLET_CROSS_QEMU} ${NAVLET_CROSS_QEMU}-static)
if(NAVLET_QEMU_PROGRAM)
  # -L /: the target's dynamic loader and libraries are the multiarch ones
  # (libc6:<arch>, libstdc++6:<arch>) under the host's root.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NAVLET_QEMU_PROGRAM} -L /)
endif()
