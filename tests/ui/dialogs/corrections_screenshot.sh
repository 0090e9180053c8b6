#!/usr/bin/env bash
# Opens the corrections dialog on "Curves.." on an X server of its own (Xvfb) and grabs it from
# the screen; the test fails on an empty grab. Usage:
# corrections_screenshot.sh [build folder] [out.png]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build="${1:-build/test}"
command -v Xvfb >/dev/null || { echo "corrections screenshot: Xvfb is missing, skipped"; exit 0; }
[ -x "$build/tests/test_ui_dialogs" ] || { echo "corrections screenshot: $build/tests/test_ui_dialogs is missing" >&2; exit 1; }
extra=()
if [ -n "${2:-}" ]; then extra=(ZL_CORRECTIONS_SCREENSHOT="$(realpath -m "$2")"); fi
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
chmod 700 "$run"
ASAN_OPTIONS=detect_leaks=0 tests/xvfb_run.sh \
  env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$run" "${extra[@]}" "$build/tests/test_ui_dialogs" \
  --gtest_filter='CorrectionsDialogTest.ScreenshotOnCurvesIsNotEmpty'
