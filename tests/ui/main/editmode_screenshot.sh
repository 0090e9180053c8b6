#!/usr/bin/env bash
# Shows the main window's edit-mode panel on its gradient page on an X server of its own (Xvfb)
# and checks the screenshot has the panel's size and more than two colours. Usage:
# editmode_screenshot.sh [build folder] [folder for the picture]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build="${1:-build/test}"
command -v Xvfb >/dev/null || { echo "edit-mode screenshot: Xvfb is missing, skipped"; exit 0; }
[ -x "$build/tests/test_ui_main" ] || { echo "edit-mode screenshot: $build/tests/test_ui_main is missing" >&2; exit 1; }
extra=()
if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  extra=(ZL_EDITMODE_SCREENSHOTS="$(realpath "$2")")
fi
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
chmod 700 "$run"
ASAN_OPTIONS=detect_leaks=0 tests/xvfb_run.sh \
  env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$run" "${extra[@]}" "$build/tests/test_ui_main" \
  --gtest_filter='ColorsWorkArea.EditModeScreenshotOfTheGradientPage'
