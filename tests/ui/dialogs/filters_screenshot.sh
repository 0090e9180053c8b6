#!/usr/bin/env bash
# Opens the filters dialog on a picture on an X server of its own (Xvfb) and grabs it from the
# screen; the test fails on an empty grab. The picture is for review, not part of the sources.
# Usage: filters_screenshot.sh [out.png]
set -euo pipefail
cd "$(dirname "$0")/../../.."
out="$(realpath -m "${1:-/tmp/zl-filters.png}")"
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
cmake --build build/test -j3 --target test_ui_dialogs
ASAN_OPTIONS=detect_leaks=0 tests/xvfb_run.sh \
  env QT_QPA_PLATFORM=xcb ZL_FILTERS_SCREENSHOT="$out" build/test/tests/test_ui_dialogs \
  --gtest_filter='FiltersDialogTest.ScreenshotIsNotEmpty'
echo "$out"
