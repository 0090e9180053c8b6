#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the editor with the given files.
# The build can take many minutes the first time, so its progress is shown on one updating line.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=build/release
LOG="$BUILD_DIR/build.log"
first=""
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  first=", first time only"
  echo "configuring the build${first}" >&2
  mkdir -p "$BUILD_DIR"
  if ! cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DZL_BUILD_TESTS=OFF -DZL_BUILD_BENCH=OFF >"$BUILD_DIR/configure.log" 2>&1; then
    cat "$BUILD_DIR/configure.log" >&2
    exit 1
  fi
fi

# Ninja prints "[done/total] step" per step; we keep the full output in the log and show only
# the count. A terminal gets one line rewritten in place; a pipe gets a line per 10 %.
show_progress() {
  local tty=0 shown=-1 line done total pct
  [ -t 2 ] && tty=1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$LOG"
    if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      done=${BASH_REMATCH[1]}; total=${BASH_REMATCH[2]}
      pct=$(( total > 0 ? done * 100 / total : 100 ))
      if [ "$tty" -eq 1 ]; then
        printf '\r\033[Kbuilding%s: %d%% [%d/%d]' "$first" "$pct" "$done" "$total" >&2
      elif [ $(( pct / 10 )) -ne "$shown" ]; then
        shown=$(( pct / 10 ))
        printf 'building%s: %d%% [%d/%d]\n' "$first" "$pct" "$done" "$total" >&2
      fi
    fi
  done
  if [ "$tty" -eq 1 ]; then printf '\r\033[K' >&2; fi
  return 0
}

: >"$LOG"
if ! NINJA_STATUS="[%f/%t] " cmake --build "$BUILD_DIR" 2>&1 | show_progress; then
  echo "the build failed; its output (also in $LOG):" >&2
  grep -v '^\[[0-9]*/[0-9]*\] ' "$LOG" | tail -n 60 >&2
  exit 1
fi

exec "$BUILD_DIR/src/app/lumigrafter" "$@"
