# The `docs` target: the API reference of the public headers from their
# comments (Doxygen), and, with the Python module built, its docstrings
# (pydoc). Not part of `all`; absent where Doxygen is not installed.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  return()
endif()

set(DOXYGEN_PROJECT_NAME "navlet")
set(DOXYGEN_PROJECT_BRIEF "BNO055 driver library: C++ navletlib and C bno055_* interface")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_EXTRACT_ALL YES)
set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_WARN_IF_UNDOCUMENTED NO)
set(DOXYGEN_STRIP_FROM_INC_PATH ${PROJECT_SOURCE_DIR}/include)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR}/include)
set(DOXYGEN_PREDEFINED "NAVLET_C_API=" "NAVLETLIB_API=")
doxygen_add_docs(docs_headers ${PROJECT_SOURCE_DIR}/include
  COMMENT "API reference of the public headers in ${PROJECT_BINARY_DIR}/docs/html")
add_custom_target(docs DEPENDS docs_headers)

if(TARGET libnavlet)
  set(_pydoc_dir ${PROJECT_BINARY_DIR}/docs/python)
  file(MAKE_DIRECTORY ${_pydoc_dir})
  add_custom_target(docs_python
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=$<TARGET_FILE_DIR:libnavlet>
      ${Python_EXECUTABLE} -m pydoc -w libnavlet
    WORKING_DIRECTORY ${_pydoc_dir}
    COMMENT "Python API of libnavlet in ${_pydoc_dir}/libnavlet.html"
    VERBATIM)
  add_dependencies(docs_python libnavlet)
  add_dependencies(docs docs_python)
endif()
