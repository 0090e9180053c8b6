#!/usr/bin/env bash
# Takes a screenshot of the demo form of the common controls on an X server of its own (Xvfb), for
# review; the picture is not part of the sources. Usage: demo_screenshot.sh [out.png]
set -euo pipefail
cd "$(dirname "$0")/../../.."
out="$(realpath -m "${1:-/tmp/zl-controls-demo.png}")"
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
cmake --build build/test --target test_ui_main
ASAN_OPTIONS=detect_leaks=0 tests/xvfb_run.sh \
  env QT_QPA_PLATFORM=xcb ZL_DEMO_SCREENSHOT="$out" build/test/tests/test_ui_main --gtest_filter='DemoForm.*'
echo "$out"
