#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer + UBSan) and runs every test.
# --build-only builds the test and fuzz builds and runs nothing (scripts/build-times.sh uses it);
# ZL_CMAKE_ARGS adds options to a new build's configuration.
set -euo pipefail
cd "$(dirname "$0")"
BUILD_ONLY=0
[ "${1:-}" = "--build-only" ] && BUILD_ONLY=1

./scripts/install-deps.sh

BUILD_DIR=build/test
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DZL_SANITIZE=ON -DZL_BUILD_TESTS=ON -DZL_BUILD_BENCH=ON ${ZL_CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR"
if [ "$BUILD_ONLY" = 1 ]; then
  exec ./scripts/fuzz-short.sh --build-only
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

# Short fuzz runs of every reader of outside files (clang build of its own).
./scripts/fuzz-short.sh

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"

# The thumbnails browser beside vipsthumbnail on a few files (ZL_THUMBS_COUNT=200 gives the full
# figure; a release zl_bench gives the real one).
if command -v vipsthumbnail >/dev/null && [ -x "$BUILD_DIR/bench/zl_bench" ]; then
  ZL_THUMBS_COUNT="${ZL_THUMBS_COUNT:-8}" bench/thumbs-vs-vips.sh "$BUILD_DIR/bench/zl_bench"
fi

# A scripted session on an X server of its own, when Xvfb is there.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  tests/xvfb_session.sh "$BUILD_DIR"
fi

# The textures and gradients palettes as the X server shows them.
if command -v xvfb-run >/dev/null; then
  tests/ui/main/palettes_screenshot.sh "$BUILD_DIR"
fi

if [ "$(testdata_print || true)" != "$TESTDATA_BEFORE" ]; then
  echo "The tests changed files of the public test images in $TESTDATA" >&2
  exit 1
fi
