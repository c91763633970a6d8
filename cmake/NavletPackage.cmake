# SPDX-License-Identifier: MIT
# Installing a CMake package of the project.
#
#   navlet_install_package_config(<name> <destination> <component>)
# configures <name>Config.cmake from cmake/<name>Config.cmake.in, writes its
# version file (compatible within one minor version) and installs both into
# <destination> as part of <component>.

function(navlet_install_package_config name destination component)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/${name}Config.cmake.in
    ${dir}/${name}Config.cmake
    INSTALL_DESTINATION ${destination})
  write_basic_package_version_file(
    ${dir}/${name}ConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${dir}/${name}Config.cmake ${dir}/${name}ConfigVersion.cmake
    DESTINATION ${destination} COMPONENT ${component})
endfunction()
