# Shared by the scripted X sessions (sourced): a private working folder with a home of its own, an
# X server on a free display, the program's environment, its window, and the cleanup at exit.
# After sourcing: $work is the folder, DISPLAY is set, and app_pid is to be set to the program's.

work="$(mktemp -d)"
xvfb_pid="" app_pid="" watch_pid=""
hang_report="$(dirname "${BASH_SOURCE[0]}")/support/hang_report.sh"
xvfb_cleanup() {
  # The program removes its working folder as it ends: wait for it before removing ours, but not
  # for ever. One that does not end says where it is.
  if [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; then
    local deadline=$((SECONDS + 60))
    while [ -d "/proc/$app_pid" ] && ! grep -q '^State:.*Z' "/proc/$app_pid/status" 2>/dev/null; do
      if [ "$SECONDS" -ge "$deadline" ]; then
        "$hang_report" "the program did not end 60 s after it was told to" "$app_pid"
        kill -KILL "$app_pid" 2>/dev/null || true
        break
      fi
      sleep 0.1
    done
    wait "$app_pid" 2>/dev/null || true
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  # The watch holds ctest's pipe as long as it lives.
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true
}
trap xvfb_cleanup EXIT
trap 'exit 124' TERM
# Short of ctest's limit (ZL_TEST_DEADLINE_SECONDS, set by the ctest entry) the stacks of
# everything the script started are written and the script ends, so a hang names where. The watch
# looks once a second and ends with the script.
if [ -n "${ZL_TEST_DEADLINE_SECONDS:-}" ]; then
  (
    script=$$ until=$(($(date +%s) + ZL_TEST_DEADLINE_SECONDS))
    while kill -0 "$script" 2>/dev/null; do
      if [ "$(date +%s)" -ge "$until" ]; then
        "$hang_report" "$(basename "$0") still runs ${ZL_TEST_DEADLINE_SECONDS} s after its start, near its limit" "$script"
        [ -f "$work/app.log" ] && { echo "[  HANG    ] the end of the program's output:"; tail -n 30 "$work/app.log"; } >&2
        kill -TERM "$script" 2>/dev/null
        # The script goes on (to its cleanup) once the command it waits for ends.
        for c in $(cat /proc/"$script"/task/*/children 2>/dev/null); do
          [ "$c" = "$BASHPID" ] || kill -KILL "$c" 2>/dev/null
        done
        exit 0
      fi
      sleep 1
    done
  ) &
  watch_pid=$!
fi
mkdir -p "$work/home/run" "$work/pics"
chmod 700 "$work/home/run"

. "$(dirname "${BASH_SOURCE[0]}")/xvfb_display.sh"
xvfb_start "$work" -screen 0 1280x1024x24

export HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" TMPDIR="$work"
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
unset XDG_DOCUMENTS_DIR

# Sets win to the program's main window once it is shown; empty when it does not come within three
# minutes (a loaded machine). Its title names the program, not the file: the files given are open
# once the program rests after it (xvfb_idle).
xvfb_find_window() {
  win=""
  local deadline=$((SECONDS + 180))
  while [ "$SECONDS" -lt "$deadline" ]; do
    win="$(xdotool search --onlyvisible --name 'Zarvo Lumigrafter' 2>/dev/null | head -1 || true)"
    [ -n "$win" ] && return 0
    sleep 0.2
  done
}

# Waits until the program (app_pid) rests: at most 0.05 s of CPU time in half a second. Fails the
# script when it is still busy after two minutes.
xvfb_idle() {
  local deadline=$((SECONDS + 120)) t0 t1
  while [ "$SECONDS" -lt "$deadline" ]; do
    t0=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
    sleep 0.5
    t1=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
    [ $((t1 - t0)) -le 5 ] && return 0
  done
  echo "the program did not come to rest" >&2
  return 1
}

# The visible window whose title matches the pattern (empty when there is none).
xvfb_visible() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true
}

# Gives the keyboard to a window and waits until the X server says it has it. Without a window
# manager nobody hands it over, and _NET_ACTIVE_WINDOW (xdotool getactivewindow) does not exist.
xvfb_focus() {
  xdotool windowfocus --sync "$1"
}

# Saves through a File menu command whose dialog's title matches a pattern: the keys that open it
# go to the main window (win), the path is typed into the dialog's name box, Return saves. Waits
# for each step's outcome (the dialog shown, the file written, the dialog gone) up to a deadline.
xvfb_save_as() {  # keys, dialog title pattern, file
  local keys="$1" title="$2" file="$3" dlg deadline
  xvfb_focus "$win"
  xdotool key "$keys"
  # Searched again and again rather than by one waiting search: a window that goes while xdotool
  # reads it (a tooltip, a popup) ends that search with an X error.
  deadline=$((SECONDS + 120))
  until dlg="$(xvfb_visible "$title")"; [ -n "$dlg" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "no dialog '$title' after $keys" >&2; return 1; }
    sleep 0.2
  done
  xvfb_focus "$dlg"
  [ -n "${ZL_XVFB_DEBUG:-}" ] && import -window root "$work/../dialog-$(basename "$file").png"
  xdotool key ctrl+a
  xdotool type --delay 5 "$file"
  xdotool key Return
  deadline=$((SECONDS + 120))
  until [ -s "$file" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "$file was not written" >&2; return 1; }
    sleep 0.1
  done
  # The program's own save dialog stays open after saving (its previews may still be working on a
  # large picture); once the program rests, Escape closes it.
  xvfb_idle || return 1
  dlg="$(xvfb_visible "$title")"
  if [ -n "$dlg" ]; then
    xvfb_focus "$dlg"
    xdotool key Escape
    deadline=$((SECONDS + 60))
    while [ -n "$(xvfb_visible "$title")" ]; do
      [ "$SECONDS" -lt "$deadline" ] || { echo "the dialog '$title' did not close" >&2; return 1; }
      sleep 0.1
    done
  fi
  xvfb_focus "$win"
}
