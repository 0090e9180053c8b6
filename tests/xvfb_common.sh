# Shared by the scripted X sessions (sourced): a private working folder with a home of its own, an
# X server on a free display, the program's environment, its window, and the cleanup at exit.
# After sourcing: $work is the folder, DISPLAY is set, and app_pid is to be set to the program's.

work="$(mktemp -d)"
xvfb_pid="" app_pid=""
xvfb_cleanup() {
  # The program removes its working folder as it ends: wait for it before removing ours.
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true
}
trap xvfb_cleanup EXIT
mkdir -p "$work/home/run" "$work/pics"
chmod 700 "$work/home/run"

# A free display number.
xvfb_display=90
while [ -e "/tmp/.X11-unix/X$xvfb_display" ] || [ -e "/tmp/.X$xvfb_display-lock" ]; do
  xvfb_display=$((xvfb_display + 1))
done
Xvfb ":$xvfb_display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$xvfb_display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" TMPDIR="$work"
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
unset XDG_DOCUMENTS_DIR

# Sets win to the program's main window once its title names the file (a pattern); empty when it
# does not come within a minute.
xvfb_find_window() {
  win=""
  for _ in $(seq 300); do
    win="$(xdotool search --onlyvisible --name 'Zarvo Lumigrafter' 2>/dev/null | head -1 || true)"
    [ -n "$win" ] && xdotool getwindowname "$win" | grep -q "$1" && return 0
    sleep 0.2
  done
}
