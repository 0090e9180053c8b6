#!/usr/bin/env bash
# Takes screenshots of the main window while a brush stroke is being painted (the button still
# held) on an X server of its own (Xvfb), one per zoom (100 %, 200 %, 50 %), for review; the
# pictures are not part of the sources. Usage: stroke_screenshot.sh [out-prefix]
set -euo pipefail
cd "$(dirname "$0")/../../.."
out="$(realpath -m "${1:-/tmp/zl-stroke-}")"
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
cmake --build build/test --target test_ui_main
ASAN_OPTIONS=detect_leaks=0 tests/xvfb_run.sh \
  env QT_QPA_PLATFORM=xcb ZL_STROKE_SCREENSHOT="$out" build/test/tests/test_ui_main \
  --gtest_filter='PaintStroke.TheDisplayShowsTheStrokeBeforeTheButtonIsReleased'
ls "$out"*.png
