#!/usr/bin/env bash
# Writes to standard error what the given processes and all their descendants are doing: each one's
# command line, its threads as the kernel sees them and every thread's stack (gdb in batch mode).
# This script and the processes it runs under are left out. For the scripted sessions' watch
# (tests/xvfb_common.sh): a hang names where before ctest's limit.
# Usage: tests/support/hang_report.sh "why" pid...
why="$1"
shift
say() { echo "[  HANG    ] $*" >&2; }

# This script's own line of ancestors: they are the ones asking.
skip=" $$ "
p=$$
while [ "$p" -gt 1 ] 2>/dev/null; do
  p="$(awk '{print $4}' "/proc/$p/stat" 2>/dev/null || echo 0)"
  skip+="$p "
done

# The given processes and their descendants, parents before children.
todo=("$@")
all=()
while [ ${#todo[@]} -gt 0 ]; do
  p="${todo[0]}"
  todo=("${todo[@]:1}")
  [ -d "/proc/$p" ] || continue
  case "$skip" in *" $p "*) ;; *) all+=("$p") ;; esac
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do todo+=("$c"); done
done

say "$why"
for p in "${all[@]}"; do
  say "process $p ($(cat "/proc/$p/comm" 2>/dev/null)) $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -c1-300)"
done
gdb="$(command -v gdb || true)"
for p in "${all[@]}"; do
  comm="$(cat "/proc/$p/comm" 2>/dev/null)" || continue
  # Tools of the session itself say nothing about a hang.
  case "$comm" in sleep | Xvfb | xdotool | timeout) continue ;; esac
  say "the threads of $p ($comm):"
  for t in /proc/"$p"/task/*; do
    say "  thread ${t##*/} \"$(cat "$t/comm" 2>/dev/null)\" waiting in $(cat "$t/wchan" 2>/dev/null)"
  done
  if [ -n "$gdb" ]; then
    # gdb reads the program's symbols first: on a loaded machine that takes a while.
    timeout 120 "$gdb" -nx -batch -p "$p" -ex "set pagination off" -ex "set print frame-arguments none" \
      -ex "thread apply all bt 40" </dev/null >&2 2>&1 || say "gdb could not show the stacks of $p"
  else
    say "gdb is not installed: no stacks"
  fi
  say "end of the stacks of $p"
done
