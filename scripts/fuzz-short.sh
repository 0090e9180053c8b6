#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly from its seeds and the slow inputs
# kept under fuzz/slow/<target>/ and fuzz/crashes/<target>/; a crash, an undefined-behaviour report
# or an input past the per-input time-out fails. ZL_FUZZ_KEEP_GOING=1 runs every target even after
# a failure (scripts/fuzz-deep.sh).
# --build-only stops after the build. ZL_FUZZ_TARGETS (names, space-separated) builds and runs only
# those targets, for a change that touches a few readers.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_ONLY=0
[ "${1:-}" = "--build-only" ] && BUILD_ONLY=1
SECONDS_PER_TARGET="${ZL_FUZZ_SECONDS:-10}"
TESTDATA="${ZL_TESTDATA_DIR:-$(cd .. && pwd)/shared/testdata}"
[ -d "$TESTDATA" ] || TESTDATA=/work/shared/testdata

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, skipping"
  exit 0
fi
if ! ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "fuzz: no targets"
  exit 0
fi

# The test build holds the fuzz targets when ./test.sh made it with clang; alone, this script makes a
# fuzz build of its own.
BUILD_DIR="${ZL_FUZZ_BUILD_DIR:-build/fuzz}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DZL_FUZZ=ON -DZL_BUILD_TESTS=OFF -DZL_BUILD_BENCH=OFF >/dev/null
fi
TARGETS="${ZL_FUZZ_TARGETS:-}"
if [ -n "$TARGETS" ]; then
  # shellcheck disable=SC2086  # the names are words
  cmake --build "$BUILD_DIR" -j "${ZL_FUZZ_BUILD_JOBS:-3}" --target $TARGETS
else
  cmake --build "$BUILD_DIR" --target fuzz_all
fi
[ "$BUILD_ONLY" = 1 ] && exit 0

export QT_QPA_PLATFORM=offscreen
# Undefined behaviour ends a run at its first report, as in the test build (the build also says
# so); a run that ends on a report, a crash, a leak, a time-out or the memory limit fails.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# The large seed pictures take a few seconds each under the sanitizers on a loaded two-core
# machine; an input is a hang only well past that.
TIMEOUT_PER_INPUT="${ZL_FUZZ_TIMEOUT:-25}"
# A fixed seed makes a short run replay the same inputs on every machine (a slower one stops
# earlier in the same sequence), so CI fails only on what a run here would also have found;
# ZL_FUZZ_SEED=0 picks a fresh seed per run for longer searches.
SEED="${ZL_FUZZ_SEED:-1}"
# One libFuzzer run is one process on one core: the targets run side by side, one per core
# (ZL_FUZZ_JOBS), each for the same time as alone.
JOBS="${ZL_FUZZ_JOBS:-$(nproc)}"
fuzz_one() {
  local name="$1" corpus seeds=() target folder
  corpus="$(mktemp -d)"
  while read -r target folder; do
    [ "$target" = "$name" ] && [ -d "$TESTDATA/$folder" ] && seeds+=("$TESTDATA/$folder")
  done < <(grep -v '^#' fuzz/seeds.txt || true)
  # Inputs that once reached slow or outsized paths, and every input that once crashed a target
  # (kept by the deep runs), are replayed by every run.
  [ -d "fuzz/slow/$name" ] && seeds+=("fuzz/slow/$name")
  [ -d "fuzz/crashes/$name" ] && seeds+=("fuzz/crashes/$name")
  echo "fuzz: $name for ${SECONDS_PER_TARGET}s"
  # New inputs go to the scratch corpus (first folder); the seed folders are only read.
  if ! "$BUILD_DIR/fuzz/$name" -max_total_time="$SECONDS_PER_TARGET" -timeout="$TIMEOUT_PER_INPUT" -rss_limit_mb=2048 -seed="$SEED" \
      -artifact_prefix="$BUILD_DIR/fuzz/$name-" "$corpus" "${seeds[@]}" >"$BUILD_DIR/fuzz/$name.log" 2>&1; then
    rm -rf "$corpus"
    # One block per failure, even with other runs still printing.
    { tail -60 "$BUILD_DIR/fuzz/$name.log"; echo "fuzz: $name FAILED"; } | flock "$BUILD_DIR/fuzz" cat
    touch "$FAILED"
    return 1
  fi
  rm -rf "$corpus"
}
# A failed run leaves this mark (a job's exit status can be reaped before anyone asks for it).
FAILED="$BUILD_DIR/fuzz/failed"
rm -f "$FAILED"
for src in fuzz/*_fuzz.cpp; do
  if [ -n "$TARGETS" ] && [[ " $TARGETS " != *" $(basename "$src" .cpp) "* ]]; then continue; fi
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
    wait -n || true
  done
  [ -e "$FAILED" ] && [ -z "${ZL_FUZZ_KEEP_GOING:-}" ] && break
  fuzz_one "$(basename "$src" .cpp)" &
done
wait
if [ -e "$FAILED" ]; then
  rm -f "$FAILED"
  exit 1
fi
