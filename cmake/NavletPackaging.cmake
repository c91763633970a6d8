# SPDX-License-Identifier: MIT
# Debian packages from the install components, with CPack's DEB generator
# (scripts/package drives it). One package a component:
#   runtime      libnavletlib<SOVERSION>  the shared library
#   development  libnavletlib-dev         headers, CMake package, pkg-config file
#   tools        navlet                   the command-line program
#   sim          libnavletsim-dev         the virtual chip for tests
#   python       python3-libnavlet        the Python module (Debian's Python 3)
# Included only when NAVLET_PACKAGE_DEB is on: it installs the Debian
# copyright and changelog files, which a plain `cmake --install` has no use for.

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Debian packages install under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr")
endif()

# The target architecture in Debian's spelling (amd64, armhf, arm64).
if(NOT NAVLET_DEB_ARCH)
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE NAVLET_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(NAVLET_DEB_ARCH "${NAVLET_DEB_ARCH}" CACHE STRING "Debian architecture of the packages")

set(NAVLET_DEB_REVISION 1)
set(_navlet_deb_version "${PROJECT_VERSION}-${NAVLET_DEB_REVISION}")
set(_navlet_lib_package "libnavletlib${NAVLET_SOVERSION}")

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME navlet)
set(CPACK_PACKAGE_VENDOR "The navlet developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Each package's description starts with its own synopsis (below), not with
# the project's summary.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_DIRECTORY "${NAVLET_DEB_OUTPUT_DIR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NAVLET_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${NAVLET_DEB_ARCH}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "navlet developers <navlet-devel@lists.navlet.org>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Library dependencies (libc6, libstdc++6, ...) from dpkg-shlibdeps, for the
# target architecture (scripts/package sets DEB_HOST_ARCH when cross-building).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program links the library being packaged beside it; dpkg-shlibdeps finds
# it in the build tree, and the dependency on its package is written below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/src")
# A shlibs file and the ldconfig trigger for the shared library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs by trigger, as Debian asks of library packages.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(_navlet_components runtime development tools sim)
if(TARGET libnavlet)
  list(APPEND _navlet_components python)
endif()
set(CPACK_COMPONENTS_ALL ${_navlet_components})

# name | section | depends beyond the shared libraries | synopsis | description
set(_navlet_pkg_runtime
  "${_navlet_lib_package}" libs ""
  "driver library for the BNO055 orientation sensor"
  "navlet talks to a BNO055 9-axis orientation sensor over Linux i2c-dev, a
serial port or an application's own transport. It retries, reconnects and
restores the chip's configuration on its own, persists calibration, and
streams readings from background threads. This package holds the shared
library with its C++ and C interfaces.")
set(_navlet_pkg_development
  libnavletlib-dev libdevel "${_navlet_lib_package} (= ${_navlet_deb_version})"
  "driver library for the BNO055 orientation sensor - development files"
  "navlet talks to a BNO055 9-axis orientation sensor over Linux i2c-dev, a
serial port or an application's own transport. This package holds the C++
and C headers, the CMake package (find_package(navletlib)) and the pkg-
config file (navletlib).")
set(_navlet_pkg_tools
  navlet utils "${_navlet_lib_package} (= ${_navlet_deb_version})"
  "command-line program for the BNO055 orientation sensor"
  "navlet reads a BNO055 9-axis orientation sensor from the shell: chip
information, a stream of readings, guided calibration and calibration files.
Without a bus named it runs on a built-in virtual chip, and it can serve
that virtual chip on a pseudo-terminal.")
set(_navlet_pkg_sim
  libnavletsim-dev libdevel "libnavletlib-dev (= ${_navlet_deb_version})"
  "virtual BNO055 for testing programs that use navlet"
  "A virtual BNO055 orientation sensor (register model, faults, transaction
log) for testing programs that use the navlet library without hardware: as
an in-process transport, on a UART pseudo-terminal, or behind emulated
i2c-dev and GPIO device files (a preloaded library).")
set(_navlet_pkg_python
  python3-libnavlet python "python3 (>= 3.11~), python3 (<< 3.12)"
  "Python 3 module of navlet, the BNO055 orientation sensor driver"
  "The libnavlet module gives Python 3 programs the navlet driver for the
BNO055 9-axis orientation sensor, its background readers and its built-in
virtual chip, with type stubs (libnavlet-stubs).")

configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright
  ${PROJECT_BINARY_DIR}/debian/copyright COPYONLY)
# The changelog Debian policy asks for, compressed without a time stamp so
# that the packages build reproducibly.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog
  RESULT_VARIABLE _navlet_gzip_rc)
if(NOT _navlet_gzip_rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on the Debian changelog")
endif()

foreach(component IN LISTS _navlet_components)
  string(TOUPPER ${component} C)
  list(GET _navlet_pkg_${component} 0 name)
  list(GET _navlet_pkg_${component} 1 section)
  list(GET _navlet_pkg_${component} 2 depends)
  list(GET _navlet_pkg_${component} 3 synopsis)
  list(GET _navlet_pkg_${component} 4 description)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${C}_PACKAGE_DEPENDS "${depends}")
  set(CPACK_COMPONENT_${C}_DESCRIPTION "${synopsis}\n${description}")
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component}
    RENAME changelog.Debian.gz)
endforeach()

include(CPack)
