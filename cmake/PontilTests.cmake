# pontil_discover_tests(<target> [ENVIRONMENT <list>])
# Registers a GoogleTest program's cases with ctest once the program is built.
# Each case runs in a process of its own, unless PONTIL_TESTS_PER_SUITE asks
# for one process per suite (`program:Suite.*`). The sanitizer tree does: starting an
# instrumented program costs about 0.2 s of processor time (its shadow memory
# and globals), a third of that tree's test stage when each of its 1,700 cases
# paid it.
option(PONTIL_TESTS_PER_SUITE "One ctest entry per GoogleTest suite instead of per case"
       ${PONTIL_SANITIZE})
set(PONTIL_LIST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PontilListSuites.cmake)

function(pontil_discover_tests target)
  cmake_parse_arguments(arg "" "" "ENVIRONMENT" ${ARGN})
  if(NOT PONTIL_TESTS_PER_SUITE)
    set(env)
    if(arg_ENVIRONMENT)
      set(env ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ${env})
    return()
  endif()
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  # The list goes to the script with "|" between its items.
  string(REPLACE ";" "|" env "${arg_ENVIRONMENT}")
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "PROGRAM=$<TARGET_FILE:${target}>" -D "OUT=${suites}"
            -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}" -D "ENVIRONMENT=${env}" -P
            ${PONTIL_LIST_SUITES_SCRIPT}
    BYPRODUCTS ${suites}
    VERBATIM)
  # A program that was never built shows as one failing entry, not as none.
  file(WRITE ${include}
       "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\nelse()\n"
       "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
