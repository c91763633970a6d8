# SPDX-License-Identifier: MIT
# Warning and sanitizer settings for the project's own targets.
#
#   navlet_target_defaults(<target>)
# applies the project's warning level (and -Werror when NAVLET_WERROR is on,
# clang's thread-safety analysis when NAVLET_THREAD_SAFETY is on).
# Sanitizers apply to everything built in the tree, so that test programs and
# the virtual chip are instrumented together with the library.

function(navlet_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(NAVLET_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NAVLET_THREAD_SAFETY)
    # Clang's thread-safety analysis, its findings always errors: every field
    # marked GUARDED_BY is read and written only with its lock held, every
    # function marked REQUIRES called only so (src/driver/thread_annotations.hpp).
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
  if(NAVLET_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis misreads sanitizer instrumentation and reports
    # uninitialised values inside the standard library (<regex>, <functional>)
    # that do not exist; the plain build keeps the warning.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

if(NAVLET_SANITIZE)
  set(_navlet_san_flags -fsanitize=${NAVLET_SANITIZE} -fno-omit-frame-pointer)
  if(NAVLET_SANITIZE MATCHES "undefined")
    list(APPEND _navlet_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_navlet_san_flags})
  add_link_options(-fsanitize=${NAVLET_SANITIZE})
endif()
