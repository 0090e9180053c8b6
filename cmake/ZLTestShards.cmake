# Run after a test program links (cmake -P): lists the program's tests and writes the ctest entries
# that run them. Each entry runs its own list of tests (--gtest_filter), so every test runs in
# exactly one entry. The tests are dealt by their processor time (TIMES, written from a full ctest
# run by tests/update_test_times.py; MS_PER_TEST for a test it does not know yet), the longest
# first, each to the entry with the least so far: the number of entries follows the program's total,
# about SHARD_SECONDS of work each, a test longer than that has an entry to itself, and no entry
# ends up far above the others. Each entry's COST is its estimate, so ctest starts the long ones
# first. A new test file needs no edit anywhere.
#
# In: PROG (the program), NAME (its entry name), OUT (the file ctest includes), MS_PER_TEST,
# SHARD_SECONDS, TIMES (the table of measured times), ENV (the entries' environment, "|" between
# variables).

string(REPLACE "|" ";" env "${ENV}")
# The program's start-up makes a private temporary folder and a Qt application; a listing needs
# neither the leak check nor a window system.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "${PROG}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 300)

# The measured milliseconds of this program's tests: "<program> <ms> <suite.test>" a line.
if(TIMES AND EXISTS "${TIMES}")
  file(STRINGS "${TIMES}" measured REGEX "^${NAME} [0-9]+ ")
  foreach(line IN LISTS measured)
    if(line MATCHES "^[^ ]+ ([0-9]+) ([^ ]+)$")
      set("ms_${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

set(count 0)
set(work 0)
set(tests "")
if(rc EQUAL 0)
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*\\.)")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)")
      # Disabled tests are listed but not run.
      set(test "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "^DISABLED_" AND NOT test MATCHES "^DISABLED_")
        set(full "${suite}${test}")
        set(ms "${MS_PER_TEST}")
        if(DEFINED "ms_${full}")
          set(ms "${ms_${full}}")
        endif()
        math(EXPR count "${count} + 1")
        math(EXPR work "${work} + ${ms}")
        # Zero-padded, so that a text sort is a sort by time.
        string(LENGTH "${ms}" digits)
        math(EXPR pad "10 - ${digits}")
        string(REPEAT "0" ${pad} zeros)
        list(APPEND tests "${zeros}${ms} ${full}")
      endif()
    endif()
  endforeach()
endif()

math(EXPR shards "(${work} + ${SHARD_SECONDS} * 1000 - 1) / (${SHARD_SECONDS} * 1000)")
if(shards LESS 1 OR NOT rc EQUAL 0)
  set(shards 1)
endif()
if(shards GREATER count AND count GREATER 0)
  set(shards ${count})
endif()

# The longest test first, each to the entry with the least work so far.
foreach(i RANGE 1 ${shards})
  set(load_${i} 0)
  set(filter_${i} "")
endforeach()
list(SORT tests ORDER DESCENDING)
foreach(t IN LISTS tests)
  string(REGEX MATCH "^0*([0-9]+) (.*)$" _ "${t}")
  set(ms "${CMAKE_MATCH_1}")
  set(full "${CMAKE_MATCH_2}")
  set(least 1)
  foreach(i RANGE 2 ${shards})
    if(load_${i} LESS load_${least})
      set(least ${i})
    endif()
  endforeach()
  math(EXPR load_${least} "${load_${least}} + ${ms}")
  if(filter_${least} STREQUAL "")
    set(filter_${least} "${full}")
  else()
    string(APPEND filter_${least} ":${full}")
  endif()
endforeach()

math(EXPR per_shard "(${work} / ${shards} + 999) / 1000")
set(text "# Generated after ${NAME} linked: ${count} tests in ${shards} entries of about ${per_shard} s.\n")
if(NOT rc EQUAL 0)
  # The program cannot list its tests: one entry that runs it, so the failure shows in ctest.
  string(REPLACE "\n" " " errors "${errors}")
  string(APPEND text "# Listing failed (${rc}): ${errors}\n")
endif()

foreach(i RANGE 1 ${shards})
  if(shards EQUAL 1)
    set(entry "${NAME}")
  else()
    set(entry "${NAME}-${i}")
    if(i LESS 10 AND shards GREATER 9)
      set(entry "${NAME}-0${i}")
    endif()
  endif()
  math(EXPR seconds "(${load_${i}} + 999) / 1000")
  # Room for a machine loaded several times over (a shared CI runner).
  math(EXPR timeout "${seconds} * 10")
  if(timeout LESS 1800)
    set(timeout 1800)
  endif()
  if(NOT rc EQUAL 0)
    set(seconds 1)
    set(timeout 1500)
  endif()
  set(args "")
  if(shards GREATER 1)
    set(args " [=[--gtest_filter=${filter_${i}}]=]")
  endif()
  string(APPEND text "add_test([=[${entry}]=] [=[${PROG}]=]${args})\n")
  # Short of the limit the program writes every thread's stack and ends (tests/support/HangReport.h),
  # with room for gdb on a loaded machine.
  math(EXPR margin "${timeout} / 10")
  if(margin LESS 120)
    set(margin 120)
  endif()
  math(EXPR deadline "${timeout} - ${margin}")
  string(APPEND text "set_tests_properties([=[${entry}]=] PROPERTIES LABELS [=[${NAME}]=] TIMEOUT ${timeout} COST ${seconds}\n")
  string(APPEND text "  ENVIRONMENT [=[${env};ZL_TEST_DEADLINE_SECONDS=${deadline};ZL_TEST_LIMIT_SECONDS=${timeout}]=])\n")
endforeach()

# Rewritten only when it changes, so ctest and the build see a stable file.
file(WRITE "${OUT}.new" "${text}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
