# Run after a test executable is linked (cmake -P): lists its gtest cases and
# writes a CTest file that registers one test per gtest suite, run as
# "<executable> --gtest_filter=Suite.*". A sanitizer build pays about a second
# to start a test process, so one process per suite instead of per case is
# most of the suite's time saved. Called by mivo_add_test (tests/CMakeLists.txt).
#
# -D TEST_EXECUTABLE, WORKING_DIR, CTEST_FILE, DISCOVERY_TIMEOUT (s)
# -D FILTER          gtest filter of the cases registered at all (may be empty)
# -D LOCKED_FILTER   gtest filter of the cases registered under LOCK (may be empty)
# -D LOCK            CTest resource lock of those
# -D CASE_TIMEOUT    seconds one case may take; a suite gets that per case,
# -D TIMEOUT_CAP     but at most this many seconds (or CASE_TIMEOUT, if larger)
# -D PROPERTIES      further CTest properties of every test (name;value;...)
cmake_minimum_required(VERSION 3.25)

# The cases of TEST_EXECUTABLE that `filter` selects, as "Suite.Case".
function(mivo_listed_cases filter out_var)
  set(args --gtest_list_tests)
  if(filter)
    list(APPEND args "--gtest_filter=${filter}")
  endif()
  execute_process(COMMAND "${TEST_EXECUTABLE}" ${args}
    WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT ${DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
  endif()
  string(REPLACE "\n" ";" lines "${output}")
  set(cases)
  set(suite)
  foreach(line IN LISTS lines)
    # "Suite.", "Prefix/Suite.  # GetParam() = ...", "  Case", "  Case/0  # GetParam() = ..."
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( +#.*)?$")
      list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_var} "${cases}" PARENT_SCOPE)
endfunction()

function(mivo_suite_of case out_var)
  string(REGEX REPLACE "\\.[^.]*$" "" suite "${case}")
  set(${out_var} "${suite}" PARENT_SCOPE)
endfunction()

# A CTest file argument, quoted so that nothing in it is interpreted.
function(mivo_quoted value out_var)
  set(${out_var} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

# gtest prints "[  SKIPPED ]" for every skipped case, also when others ran,
# so a suite counts as skipped only when its closing summary is nothing but
# skips: no case passed and the list of skipped ones ends the output (a
# failure would be listed after them).
set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")

mivo_listed_cases("" every_case)
if(FILTER)
  mivo_listed_cases("${FILTER}" registered)
else()
  set(registered "${every_case}")
endif()
set(locked)
if(LOCKED_FILTER)
  mivo_listed_cases("${LOCKED_FILTER}" locked)
  list(REMOVE_ITEM registered ${locked})
endif()

# How many cases each suite has in all.
foreach(c IN LISTS every_case)
  mivo_suite_of("${c}" s)
  if(NOT DEFINED "cases_of_${s}")
    set("cases_of_${s}" 0)
  endif()
  math(EXPR "cases_of_${s}" "${cases_of_${s}} + 1")
endforeach()

set(properties)
foreach(p IN LISTS PROPERTIES)
  mivo_quoted("${p}" q)
  string(APPEND properties " ${q}")
endforeach()

set(script "")
set(names)
# Registers the suites of `cases`; a suite whose cases are all there runs as
# "Suite.*", one that a filter cut runs exactly the cases named.
function(mivo_register_suites cases lock)
  set(suites)
  foreach(c IN LISTS cases)
    mivo_suite_of("${c}" s)
    list(APPEND suites "${s}")
    list(APPEND "in_${s}" "${c}")
  endforeach()
  list(REMOVE_DUPLICATES suites)
  foreach(s IN LISTS suites)
    list(LENGTH "in_${s}" count)
    if(count EQUAL "${cases_of_${s}}")
      set(filter "${s}.*")
    else()
      list(JOIN "in_${s}" ":" filter)
    endif()
    set(name "${s}")
    if(name IN_LIST names)
      # The locked part of a suite a filter split in two.
      set(name "${s}@${lock}")
    endif()
    list(APPEND names "${name}")
    math(EXPR timeout "${CASE_TIMEOUT} * ${count}")
    set(cap ${TIMEOUT_CAP})
    if(CASE_TIMEOUT GREATER cap)
      set(cap ${CASE_TIMEOUT})
    endif()
    if(timeout GREATER cap)
      set(timeout ${cap})
    endif()
    mivo_quoted("${name}" qname)
    mivo_quoted("--gtest_filter=${filter}" qfilter)
    mivo_quoted("${TEST_EXECUTABLE}" qexe)
    mivo_quoted("${WORKING_DIR}" qdir)
    mivo_quoted("${all_skipped}" qskip)
    string(APPEND script "add_test(${qname} ${qexe} ${qfilter})\n"
      "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${qdir} TIMEOUT ${timeout}\n"
      "  SKIP_REGULAR_EXPRESSION ${qskip}${properties})\n")
    if(lock)
      string(APPEND script "set_tests_properties(${qname} PROPERTIES RESOURCE_LOCK ${lock})\n")
    endif()
    if(s MATCHES "^DISABLED_|/DISABLED_")
      string(APPEND script "set_tests_properties(${qname} PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  set(script "${script}" PARENT_SCOPE)
  set(names "${names}" PARENT_SCOPE)
endfunction()

mivo_register_suites("${registered}" "")
if(locked)
  mivo_register_suites("${locked}" "${LOCK}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
