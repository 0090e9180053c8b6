#!/usr/bin/env bash
# Deep fuzz runs: every target from a fresh random seed for several minutes, side by side on all
# cores (ZL_FUZZ_JOBS to share the machine), every target run even when another fails. Each input
# that crashes a target is kept under fuzz/crashes/<target>/, which every short run replays; mend
# the fault and commit the input with the fix.
#   ZL_FUZZ_DEEP_SECONDS  seconds per target (default 300)
#   ZL_FUZZ_JOBS          targets at once (default: all cores)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZL_FUZZ_BUILD_DIR:-build/fuzz}"
export ZL_FUZZ_BUILD_DIR="$BUILD_DIR"
export ZL_FUZZ_SECONDS="${ZL_FUZZ_DEEP_SECONDS:-300}"
export ZL_FUZZ_SEED=0
export ZL_FUZZ_KEEP_GOING=1
export ZL_FUZZ_JOBS="${ZL_FUZZ_JOBS:-$(nproc)}"
rc=0
./scripts/fuzz-short.sh || rc=$?
# The artifacts of failed runs (crash-, leak-, timeout-, oom- inputs) kept per target.
kept=0
for a in "$BUILD_DIR"/fuzz/*_fuzz-crash-* "$BUILD_DIR"/fuzz/*_fuzz-leak-* "$BUILD_DIR"/fuzz/*_fuzz-timeout-* \
         "$BUILD_DIR"/fuzz/*_fuzz-oom-* "$BUILD_DIR"/fuzz/*_fuzz-slow-unit-*; do
  [ -f "$a" ] || continue
  base="$(basename "$a")"
  target="${base%%_fuzz-*}_fuzz"
  mkdir -p "fuzz/crashes/$target"
  mv "$a" "fuzz/crashes/$target/${base#"${target}"-}"
  kept=$((kept + 1))
done
echo "fuzz-deep: $kept finding(s) kept under fuzz/crashes/"
exit "$rc"
