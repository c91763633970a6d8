# SPDX-License-Identifier: MIT
# The `docs` target: one API reference for the three faces, warnings as
# errors.
#   build/docs/html/index.html    C++ and C, from the public headers' comments
#                                 (Doxygen), main page docs/reference/mainpage.md
#   build/docs/python/index.html  Python, written beside the module's docstrings
#                                 (Sphinx, docs/reference/python/)
# Not part of `all`; absent where Doxygen is not installed. Sphinx is Debian's
# python3-sphinx (scripts/deps installs both); it does not import the module,
# so the reference builds without the Python module.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  return()
endif()

set(DOXYGEN_PROJECT_NAME "navlet")
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_PROJECT_BRIEF "BNO055 driver library: C++ navletlib, C bno055_* and Python libnavlet")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_EXTRACT_ALL YES)
set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_WARN_IF_UNDOCUMENTED NO)
set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
set(DOXYGEN_STRIP_FROM_INC_PATH ${PROJECT_SOURCE_DIR}/include)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/docs/reference)
set(DOXYGEN_PREDEFINED "NAVLET_C_API=" "NAVLETLIB_API=" "NAVLET_API=")
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/docs/reference/mainpage.md)
doxygen_add_docs(docs_headers
  ${PROJECT_SOURCE_DIR}/docs/reference/mainpage.md ${PROJECT_SOURCE_DIR}/include
  COMMENT "API reference of the public headers in ${PROJECT_BINARY_DIR}/docs/html")
add_custom_target(docs DEPENDS docs_headers)

find_program(NAVLET_SPHINX_BUILD sphinx-build)
if(NAVLET_SPHINX_BUILD)
  set(_sphinx_out ${PROJECT_BINARY_DIR}/docs/python)
  add_custom_target(docs_python
    COMMAND ${NAVLET_SPHINX_BUILD} -W --keep-going -q -b html -d ${PROJECT_BINARY_DIR}/docs/doctrees
      ${PROJECT_SOURCE_DIR}/docs/reference/python ${_sphinx_out}
    COMMENT "Python reference of libnavlet in ${_sphinx_out}/index.html"
    VERBATIM)
else()
  # Fails the docs target with the remedy, rather than leaving half a reference.
  add_custom_target(docs_python
    COMMAND ${CMAKE_COMMAND} -E echo
      "docs: sphinx-build not found; install Debian's python3-sphinx (scripts/deps does)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
add_dependencies(docs docs_python)
