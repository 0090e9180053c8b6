#!/usr/bin/env bash
# The test programs' endings under stress: every ctest entry of the chosen programs (the app, ui and
# plug-in programs by default) runs ROUNDS times back to back, more entries at once than the machine
# has cores, beside a busy loop on every core. Each program must end within ZL_TEST_EXIT_SECONDS of
# its last test and leave nothing holding its output ZL_TEST_OUTPUT_SECONDS after its end
# (tests/support/HangReport.h): otherwise it fails with every thread's stack in its output.
# Opt-in (about 25 minutes of a loaded 8-core machine per round with the defaults): not part of
# ./test.sh.
# Usage: tests/stress_teardown.sh [build folder] [rounds] [ctest label regex]
# ZL_STRESS_CTEST_ARGS adds arguments to ctest (a part of the entries: -R 'test_app-0[1-8]$'),
# ZL_STRESS_JOBS sets how many run at once, ZL_STRESS_BUSY=0 leaves out the busy loops.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/test}"
rounds="${2:-3}"
labels="${3:-^test_app$|^test_ui_|^test_plugins8bf$}"
cores="$(nproc)"
jobs="${ZL_STRESS_JOBS:-$((cores * 2))}"
export ZL_TEST_EXIT_SECONDS="${ZL_TEST_EXIT_SECONDS:-15}" ZL_TEST_OUTPUT_SECONDS="${ZL_TEST_OUTPUT_SECONDS:-5}"
export QT_QPA_PLATFORM=offscreen

busy=()
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
if [ "${ZL_STRESS_BUSY:-1}" = 1 ]; then
  for _ in $(seq 1 "$cores"); do
    # nice execs the loop: the process killed at the end is the loop itself.
    nice -n 5 bash -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
    busy+=($!)
  done
fi

log="$(mktemp -d)"
failed=0
for round in $(seq 1 "$rounds"); do
  echo "stress teardown: round $round of $rounds, $jobs entries at once, load $(cut -d' ' -f1 /proc/loadavg)"
  if ! ctest --test-dir "$build" -L "$labels" -j"$jobs" --output-on-failure ${ZL_STRESS_CTEST_ARGS:-} >"$log/round$round.txt" 2>&1; then
    failed=1
  fi
  grep -E "tests passed|Timeout|\*\*\*Failed|\[  HANG    \] [^ ]+ (still|has not)|still hold the output" "$log/round$round.txt" || true
done
if [ "$failed" = 1 ]; then
  echo "stress teardown: FAILED (the rounds' ctest output is in $log)"
  exit 1
fi
rm -rf "$log"
echo "stress teardown: passed"
