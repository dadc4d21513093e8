# Writes the ctest entries of one test executable from its --gtest_list_tests
# output. Arguments: EXECUTABLE, PREFIX, OUTPUT (the file written), TIMEOUT
# (seconds per entry), COST (optional: ctest starts entries of a higher cost
# first), ALONE (optional, suites separated by commas: each runs as an entry of
# its own, started early).
#
# A process costs about a second of CPU to start under the sanitizers, more
# than most suites take to run, so the other suites run a few to an entry, in
# the order the executable lists them: up to kSuites suites and kCases cases
# per entry. An entry is named PREFIX.SuiteA+SuiteB+…, so that a failure names
# the suites it ran (the gtest output names the case) and `ctest -R SuiteB`
# still finds it.
cmake_minimum_required(VERSION 3.25)

set(kSuites 8)
set(kCases 40)
set(kAloneCost 100)

execute_process(COMMAND ${EXECUTABLE} --gtest_list_tests TIMEOUT 60
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()
string(REPLACE "," ";" alone "${ALONE}")

set(entries "")
# Adds the entry that runs `suites` (a list) in one process.
function(add_entry suites cost)
  list(JOIN suites "+" name)
  list(TRANSFORM suites APPEND ".*" OUTPUT_VARIABLE patterns)
  list(JOIN patterns ":" filter)
  set(properties "TIMEOUT ${TIMEOUT}")
  if(cost)
    string(APPEND properties " COST ${cost}")
  endif()
  string(APPEND entries
         "add_test([==[${PREFIX}.${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${PREFIX}.${name}]==] PROPERTIES ${properties})\n")
  set(entries "${entries}" PARENT_SCOPE)
endfunction()

set(aloneCost ${kAloneCost})
if(COST AND COST GREATER kAloneCost)
  set(aloneCost ${COST})
endif()

# The suites in listing order with their case counts; the listed alone ones
# become entries right away.
set(batch "")
set(batchCases 0)
set(suite "")
set(found "")
string(REPLACE "\n" ";" lines "${listing}")
list(APPEND lines "<end>")
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends its name with a dot (a typed
  # or parameterised suite may add "  # TypeParam = …"); a case's line is
  # indented.
  if(line MATCHES "^  ")
    if(NOT suite STREQUAL "")
      math(EXPR cases "${cases} + 1")
    endif()
    continue()
  endif()
  if(NOT suite STREQUAL "")
    if(suite IN_LIST alone)
      add_entry("${suite}" ${aloneCost})
      list(APPEND found ${suite})
    else()
      if(NOT batch STREQUAL "")
        list(LENGTH batch batchSuites)
        math(EXPR total "${batchCases} + ${cases}")
        if(batchSuites GREATER_EQUAL kSuites OR total GREATER kCases)
          add_entry("${batch}" "${COST}")
          set(batch "")
          set(batchCases 0)
        endif()
      endif()
      list(APPEND batch ${suite})
      math(EXPR batchCases "${batchCases} + ${cases}")
    endif()
  endif()
  set(suite "")
  set(cases 0)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    if(suite MATCHES "^DISABLED_")
      set(suite "")
    endif()
  endif()
endforeach()
if(NOT batch STREQUAL "")
  add_entry("${batch}" "${COST}")
endif()

foreach(name IN LISTS alone)
  if(NOT name IN_LIST found)
    message(FATAL_ERROR "${EXECUTABLE} lists no suite ${name}, which its ALONE list names")
  endif()
endforeach()
if(entries STREQUAL "")
  message(FATAL_ERROR "${EXECUTABLE} lists no test suite")
endif()
file(WRITE ${OUTPUT} "${entries}")
