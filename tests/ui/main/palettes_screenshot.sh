#!/usr/bin/env bash
# Shows the textures and gradients palettes on an X server of their own (Xvfb) and checks each
# screenshot has the window's size and more than one colour. Usage:
# palettes_screenshot.sh [build folder] [folder for the pictures]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build="${1:-build/test}"
command -v Xvfb >/dev/null || { echo "palettes screenshot: Xvfb is missing, skipped"; exit 0; }
[ -x "$build/tests/test_ui_main" ] || { echo "palettes screenshot: $build/tests/test_ui_main is missing" >&2; exit 1; }
extra=()
if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  extra=(ZL_PALETTE_SCREENSHOTS="$(realpath "$2")")
fi
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
chmod 700 "$run"
ASAN_OPTIONS=detect_leaks=0 tests/xvfb_run.sh \
  env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$run" "${extra[@]}" "$build/tests/test_ui_main" \
  --gtest_filter='PaletteScreenshots.*'
