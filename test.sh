#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer + UBSan) and runs every test.
# --build-only builds the test build and the fuzz targets and runs nothing (scripts/build-times.sh
# uses it). One clang build serves the tests and the fuzz targets; ZL_TEST_COMPILER=gcc makes a gcc
# test build instead, with a clang build of the fuzz targets beside it (build/fuzz).
# ZL_CMAKE_ARGS adds options to a new build's configuration.
set -euo pipefail
cd "$(dirname "$0")"
BUILD_ONLY=0
[ "${1:-}" = "--build-only" ] && BUILD_ONLY=1

./scripts/install-deps.sh

# The test build: clang by default, and the one build also holds the fuzz targets, so every library
# is compiled once, with the sanitizers (and the fuzzers' coverage where the fuzz targets reach), for
# both. ZL_TEST_COMPILER=gcc, or no clang, gives a gcc test build. Sources compile in batches of 12
# (ZL_BATCH_SIZE, cmake/ZLTargets.cmake): most of a compile is parsing the headers a batch shares.
BUILD_DIR=build/test
FUZZ=OFF
COMPILERS=()
if [ "${ZL_TEST_COMPILER:-clang}" = clang ] && command -v clang++ >/dev/null 2>&1; then
  FUZZ=ON
  COMPILERS=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
# A build folder configured the other way is made afresh.
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -q "^ZL_FUZZ:BOOL=$FUZZ\$" "$BUILD_DIR/CMakeCache.txt"; then
  rm -rf "$BUILD_DIR"
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "${COMPILERS[@]}" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DZL_SANITIZE=ON -DZL_FUZZ=$FUZZ -DZL_BUILD_TESTS=ON -DZL_BUILD_BENCH=ON -DZL_BATCH_SIZE=12 ${ZL_CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR"
# The gcc build leaves the fuzz targets to a clang build of their own.
FUZZ_BUILD_DIR="$BUILD_DIR"
[ "$FUZZ" = ON ] || FUZZ_BUILD_DIR=build/fuzz
if [ "$BUILD_ONLY" = 1 ]; then
  ZL_FUZZ_BUILD_DIR="$FUZZ_BUILD_DIR" exec ./scripts/fuzz-short.sh --build-only
fi

export QT_QPA_PLATFORM=offscreen
RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$RUNTIME_DIR"
export XDG_RUNTIME_DIR="$RUNTIME_DIR"
trap 'rm -rf "$RUNTIME_DIR"' EXIT

# The public test images are shared by every clone on the machine: no test may change them.
TESTDATA="$(sed -n 's/^ZL_TESTDATA_DIR:PATH=//p' "$BUILD_DIR/CMakeCache.txt")"
testdata_print() { [ -d "$TESTDATA" ] && (cd "$TESTDATA" && find . -type f -printf '%p %s %T@\n' | sort | sha256sum); }
TESTDATA_BEFORE="$(testdata_print || true)"

# Short fuzz runs of every reader of outside files.
ZL_FUZZ_BUILD_DIR="$FUZZ_BUILD_DIR" ./scripts/fuzz-short.sh

# Every test program runs as several entries side by side (cmake/ZLTestShards.cmake), beside the
# scripted sessions and screenshots on X servers of their own (tests/CMakeLists.txt; a script named
# tests/**/*_xvfb.sh becomes an entry by itself).
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"

# The thumbnails browser beside vipsthumbnail on a few files (ZL_THUMBS_COUNT=200 gives the full
# figure; a release zl_bench gives the real one).
if command -v vipsthumbnail >/dev/null && [ -x "$BUILD_DIR/bench/zl_bench" ]; then
  ZL_THUMBS_COUNT="${ZL_THUMBS_COUNT:-8}" bench/thumbs-vs-vips.sh "$BUILD_DIR/bench/zl_bench"
fi
# The batch file run beside mogrify and vipsthumbnail on a few files (ZL_BATCH_COUNT=100 gives the
# full figure).
if command -v vipsthumbnail >/dev/null && command -v mogrify >/dev/null && [ -x "$BUILD_DIR/bench/zl_bench" ]; then
  ZL_BATCH_COUNT="${ZL_BATCH_COUNT:-4}" bench/batch-vs-peers.sh "$BUILD_DIR/bench/zl_bench"
fi

if [ "$(testdata_print || true)" != "$TESTDATA_BEFORE" ]; then
  echo "The tests changed files of the public test images in $TESTDATA" >&2
  exit 1
fi
