#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 1280 x 1024 x 24), as xvfb-run -a does, but safe
# to start several at once (ctest runs them side by side): Xvfb picks its display number itself.
# Usage: tests/xvfb_run.sh command [arguments]
set -euo pipefail
xvfb_dir="$(mktemp -d)"
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$xvfb_dir"' EXIT
. "$(dirname "$0")/xvfb_display.sh"
xvfb_start "$xvfb_dir" -screen 0 1280x1024x24
"$@"
