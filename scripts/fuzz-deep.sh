#!/usr/bin/env bash
# Deep fuzz runs: every target from a fresh random seed for several minutes, side by side on all
# cores (ZL_FUZZ_JOBS to share the machine), every target run even when another fails. The input
# that failed a target's run is kept under fuzz/crashes/<target>/, which every short run replays;
# mend the fault and commit the input with the fix.
#   ZL_FUZZ_DEEP_SECONDS  seconds per target (default 300)
#   ZL_FUZZ_JOBS          targets at once (default: all cores)
#   ZL_FUZZ_TARGETS       only these targets (names, space-separated; see fuzz-short.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZL_FUZZ_BUILD_DIR:-build/fuzz}"
export ZL_FUZZ_BUILD_DIR="$BUILD_DIR"
export ZL_FUZZ_SECONDS="${ZL_FUZZ_DEEP_SECONDS:-300}"
export ZL_FUZZ_SEED=0
export ZL_FUZZ_KEEP_GOING=1
export ZL_FUZZ_JOBS="${ZL_FUZZ_JOBS:-$(nproc)}"
# Artifacts of earlier runs are not this run's findings (and some targets leave artifacts of
# children they survive by design): only the inputs of runs that failed are kept.
rm -f "$BUILD_DIR"/fuzz/*_fuzz-crash-* "$BUILD_DIR"/fuzz/*_fuzz-leak-* "$BUILD_DIR"/fuzz/*_fuzz-timeout-* \
  "$BUILD_DIR"/fuzz/*_fuzz-oom-* 2>/dev/null
out="$(mktemp)"
rc=0
./scripts/fuzz-short.sh 2>&1 | tee "$out" || rc=$?
kept=0
for target in $(sed -n 's/^fuzz: \([a-z0-9_]*_fuzz\) FAILED$/\1/p' "$out" | sort -u); do
  for a in "$BUILD_DIR/fuzz/$target"-crash-* "$BUILD_DIR/fuzz/$target"-leak-* "$BUILD_DIR/fuzz/$target"-timeout-* \
           "$BUILD_DIR/fuzz/$target"-oom-*; do
    [ -f "$a" ] || continue
    mkdir -p "fuzz/crashes/$target"
    mv "$a" "fuzz/crashes/$target/$(basename "$a" | sed "s/^$target-//")"
    kept=$((kept + 1))
  done
done
rm -f "$out"
echo "fuzz-deep: $kept finding(s) kept under fuzz/crashes/"
exit "$rc"
