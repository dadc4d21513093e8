# Fails when one of the given executables loads a shared library matching
# FORBIDDEN: the service clients' wire code and the card scanner's core are
# tested without the script engine, the drawing library or the GL driver.
#   cmake -DEXECUTABLES="a;b" -DFORBIDDEN="regex" -P link_footprint.cmake
file(GET_RUNTIME_DEPENDENCIES
     EXECUTABLES ${EXECUTABLES}
     RESOLVED_DEPENDENCIES_VAR resolved
     UNRESOLVED_DEPENDENCIES_VAR unresolved)
set(found)
foreach(library IN LISTS resolved unresolved)
  get_filename_component(name "${library}" NAME)
  if(name MATCHES "${FORBIDDEN}")
    list(APPEND found "${name}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${EXECUTABLES} load libraries they must not: ${found}")
endif()
message(STATUS "none of ${EXECUTABLES} loads a library matching ${FORBIDDEN}")
