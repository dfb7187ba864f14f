# pontil_discover_tests(<target> [EACH_CASE] [ENVIRONMENT <list>] [CASES_OF <suites>])
# Registers a GoogleTest program's tests with ctest once the program is built:
# one entry per suite (`program:Suite.*`), its cases run in one process, or
# with EACH_CASE one entry per case, each in a process of its own. Starting a
# test program and its suite's fixture cost 0.1 to 0.5 s of processor time
# (in the sanitizer tree its shadow memory and globals, about 0.3 s), which
# when each of the 1,700 cases of the Qt-free programs paid it was a third of
# a two-core test stage. The Qt and desktop programs (EACH_CASE) keep a fresh
# process per case: a QML engine, an X server or a bus of a test's own.
# CASES_OF names suites of a per-suite program whose cases are long and
# independent: each of their cases is an entry of its own, so that ctest
# runs them side by side instead of one after another in one entry.
# PONTIL_TESTS_PER_SUITE=OFF gives every program one entry per case.
option(PONTIL_TESTS_PER_SUITE "One ctest entry per GoogleTest suite where a program allows it" ON)
set(PONTIL_LIST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PontilListSuites.cmake)

function(pontil_discover_tests target)
  cmake_parse_arguments(arg "EACH_CASE" "" "ENVIRONMENT;CASES_OF" ${ARGN})
  if(arg_EACH_CASE OR NOT PONTIL_TESTS_PER_SUITE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_CASES PROPERTIES TIMEOUT 600)
    # gtest_discover_tests splits a list among its properties on the way to
    # ctest, so each case would get the first item alone: the environment is
    # set whole on the cases it listed, once their file is read.
    if(arg_ENVIRONMENT)
      set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
      file(WRITE ${include}
           "if(DEFINED ${target}_CASES)\n"
           "  set_tests_properties(\${${target}_CASES} PROPERTIES ENVIRONMENT [==[${arg_ENVIRONMENT}]==])\n"
           "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
    endif()
    return()
  endif()
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  # The list goes to the script with "|" between its items.
  string(REPLACE ";" "|" env "${arg_ENVIRONMENT}")
  string(REPLACE ";" "|" split "${arg_CASES_OF}")
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "PROGRAM=$<TARGET_FILE:${target}>" -D "OUT=${suites}"
            -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}" -D "ENVIRONMENT=${env}"
            -D "CASES_OF=${split}" -P
            ${PONTIL_LIST_SUITES_SCRIPT}
    BYPRODUCTS ${suites}
    VERBATIM)
  # A program that was never built shows as one failing entry, not as none.
  file(WRITE ${include}
       "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\nelse()\n"
       "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
