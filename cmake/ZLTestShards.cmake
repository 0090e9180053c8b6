# Run after a test program links (cmake -P): lists the program's tests and writes the ctest entries
# that run them, split into shards (GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX: GoogleTest deals the
# runnable tests round-robin, so every test runs in exactly one shard and a slow suite spreads over
# all of them). The number of shards follows the number of tests, so a new test file needs no edit
# anywhere: each shard holds about SHARD_SECONDS of work at MS_PER_TEST a test (the program's
# measured average on a quiet machine).
#
# In: PROG (the program), NAME (its entry name), OUT (the file ctest includes), MS_PER_TEST,
# SHARD_SECONDS, ENV (the entries' environment, "|" between variables).

string(REPLACE "|" ";" env "${ENV}")
# The program's start-up makes a private temporary folder and a Qt application; a listing needs
# neither the leak check nor a window system.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "${PROG}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 300)

set(count 0)
if(rc EQUAL 0)
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)")
      # Disabled tests are listed but not run, and GoogleTest's shards skip them too.
      if(NOT suite MATCHES "^DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        math(EXPR count "${count} + 1")
      endif()
    endif()
  endforeach()
endif()

math(EXPR work "${count} * ${MS_PER_TEST}")
math(EXPR shards "(${work} + ${SHARD_SECONDS} * 1000 - 1) / (${SHARD_SECONDS} * 1000)")
if(shards LESS 1 OR NOT rc EQUAL 0)
  set(shards 1)
endif()
if(shards GREATER count AND count GREATER 0)
  set(shards ${count})
endif()
math(EXPR per_shard "(${work} / ${shards} + 999) / 1000")
# Room for a machine loaded several times over (a shared CI runner), also for the entry that holds
# a program's slowest test (a walk over every command or a corpus alone takes minutes there).
math(EXPR timeout "${per_shard} * 10")
if(timeout LESS 1800)
  set(timeout 1800)
endif()

set(text "# Generated after ${NAME} linked: ${count} tests in ${shards} entries of about ${per_shard} s.\n")
if(NOT rc EQUAL 0)
  # The program cannot list its tests: one entry that runs it, so the failure shows in ctest.
  string(REPLACE "\n" " " errors "${errors}")
  string(APPEND text "# Listing failed (${rc}): ${errors}\n")
  set(timeout 1500)
endif()

foreach(i RANGE 1 ${shards})
  if(shards EQUAL 1)
    set(entry "${NAME}")
    set(entry_env ${env})
  else()
    math(EXPR index "${i} - 1")
    set(entry "${NAME}-${i}")
    if(i LESS 10 AND shards GREATER 9)
      set(entry "${NAME}-0${i}")
    endif()
    set(entry_env ${env} "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${index}")
  endif()
  string(APPEND text "add_test([=[${entry}]=] [=[${PROG}]=])\n")
  string(APPEND text "set_tests_properties([=[${entry}]=] PROPERTIES LABELS [=[${NAME}]=] TIMEOUT ${timeout} COST ${per_shard}\n")
  string(APPEND text "  ENVIRONMENT [=[${entry_env}]=])\n")
endforeach()

# Rewritten only when it changes, so ctest and the build see a stable file.
file(WRITE "${OUT}.new" "${text}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
