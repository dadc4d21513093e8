# Writes the ctest entries of one test executable, one per test suite, from
# its --gtest_list_tests output. Arguments: EXECUTABLE, PREFIX (the entries are
# named PREFIX.Suite), OUTPUT (the file written), TIMEOUT (seconds per entry),
# COST (optional: ctest starts entries of a higher cost first).
execute_process(COMMAND ${EXECUTABLE} --gtest_list_tests TIMEOUT 60
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()

set(entries "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends its name with a dot; a
  # typed or parameterised suite may add "  # TypeParam = …".
  if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    continue()
  endif()
  set(suite ${CMAKE_MATCH_1})
  if(suite MATCHES "^DISABLED_")
    continue()
  endif()
  set(properties "TIMEOUT ${TIMEOUT}")
  if(COST)
    string(APPEND properties " COST ${COST}")
  endif()
  string(APPEND entries
         "add_test([==[${PREFIX}.${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
         "set_tests_properties([==[${PREFIX}.${suite}]==] PROPERTIES ${properties})\n")
endforeach()
if(entries STREQUAL "")
  message(FATAL_ERROR "${EXECUTABLE} lists no test suite")
endif()
file(WRITE ${OUTPUT} "${entries}")
