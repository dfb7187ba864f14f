# Run after a test program is built (cmake -P): lists its GoogleTest suites
# and writes one ctest entry per suite into OUT.
# PROGRAM: the test program; WORKDIR: where its tests run; ENVIRONMENT:
# NAME=VALUE items for them, "|" between them; CASES_OF: suites whose cases
# get an entry each, "|" between them.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
                WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE result
                TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()
# Parameter comments may hold list separators and brackets: drop them first.
string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.[ ]*$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(cases_${suite} 0)
  elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
    list(APPEND names_${suite} ${CMAKE_MATCH_1})
  endif()
endforeach()
get_filename_component(program ${PROGRAM} NAME)
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
string(REPLACE "|" ";" CASES_OF "${CASES_OF}")
set(text "")
# One entry running PROGRAM on FILTER, named NAME.
macro(entry name filter timeout)
  string(APPEND text "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout}"
         " WORKING_DIRECTORY [==[${WORKDIR}]==]")
  if(ENVIRONMENT)
    string(APPEND text " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  string(APPEND text ")\n")
endmacro()
foreach(suite IN LISTS suites)
  list(FIND CASES_OF "${suite}" split)
  if(split GREATER -1)
    foreach(case IN LISTS names_${suite})
      entry("${program}:${suite}.${case}" "${suite}.${case}" 600)
    endforeach()
    continue()
  endif()
  # Each case had ten minutes on its own; a suite has two per case, at
  # least ten and at most sixty.
  math(EXPR timeout "${cases_${suite}} * 120")
  if(timeout LESS 600)
    set(timeout 600)
  elseif(timeout GREATER 3600)
    set(timeout 3600)
  endif()
  # Two programs may hold a suite of the same name: the entry names its program.
  entry("${program}:${suite}.*" "${suite}.*" ${timeout})
endforeach()
file(WRITE ${OUT} "${text}")
