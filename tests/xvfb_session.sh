#!/usr/bin/env bash
# A scripted session as a person has it, on an X server of its own (Xvfb) with a fresh home folder:
# the program starts with three pictures, the brush tool is clicked in the tool column, a stroke is
# painted, the picture is saved as JPEG (Ctrl+S) and as a project (Ctrl+Alt+S), a second
# start hands over another file. Checked: the stroke is in the saved JPEG, exiftool finds the
# camera's make, the first window still runs with its projects, and it rests while idle.
# Usage: tests/xvfb_session.sh [build folder] [screenshot.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/test}"
shot="${2:-}"
prog="$build/src/app/lumigrafter"
for t in Xvfb xdotool exiftool import; do
  command -v "$t" >/dev/null || { echo "xvfb session: $t is missing, skipped"; exit 0; }
done
[ -x "$prog" ] || { echo "xvfb session: $prog is missing" >&2; exit 1; }
data="${ZL_TESTDATA_DIR:-../shared/testdata}"
[ -d "$data" ] || data=/work/shared/testdata
[ -f "$data/pillow/flower.jpg" ] || { echo "xvfb session: no test pictures, skipped"; exit 0; }

. tests/xvfb_common.sh
cp "$data/pillow/flower.jpg" "$data/pillow/hopper.jpg" "$data/pillow/iptc.jpg" "$work/pics/"
/usr/bin/python3 -c "from PIL import Image; Image.new('RGB',(64,48),(250,250,250)).save('$work/pics/extra.png')"

step() { echo "xvfb session: $(date +%T) $*"; }
fail() { echo "xvfb session: FAILED: $*" >&2; [ -n "$shot" ] && import -window root "$shot" 2>/dev/null; exit 1; }

"$prog" "$work/pics/hopper.jpg" "$work/pics/iptc.jpg" "$work/pics/flower.jpg" >"$work/app.log" 2>&1 &
app_pid=$!
xvfb_find_window
[ -n "$win" ] || fail "no window"
xvfb_idle || fail "busy after the start"
step "window up"
# Full screen, as a person would make it: the whole tool column fits. The window may still place
# itself after it is shown, so the move is repeated until the geometry holds.
deadline=$((SECONDS + 60))
while :; do
  xdotool windowmove "$win" 0 0 windowsize "$win" 1280 1024
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "$X" -le 0 ] && [ "$Y" -le 30 ] && [ "$WIDTH" -ge 1270 ] && [ "$HEIGHT" -ge 1000 ] && break
  [ "$SECONDS" -lt "$deadline" ] || fail "the window could not be made full screen"
  sleep 0.2
done
# The tool column is laid out again for the new size once the program rests.
xvfb_idle || fail "busy after the resize"
# The brush is the column's 24th button (after none, crop, move, four selections, lasso, polygon,
# the shapes drop-down, picker, text, pencil, line, arrow, ellipse, rectangle, round rectangle,
# polygon, Bezier, fill, replace, history); on a full 1280 x 1024 screen the column's buttons shrink
# to fit and stand about 30 pixels apart from y 106 (the brush's centre near y 802).
xdotool mousemove 20 800 click 1
xvfb_idle || fail "busy after choosing the brush"
# A stroke in the middle of the display, where flower.jpg (480 x 360) is shown at 100 %. The
# pointer moves at a hand's pace.
sx=480 sy=520
xdotool mousemove $sx $sy mousedown 1
for i in $(seq 1 30); do xdotool mousemove $((sx + i * 6)) $sy; sleep 0.03; done
xdotool mouseup 1
xvfb_idle || fail "busy after the stroke"
[ -n "$shot" ] && import -window root "$shot"

# Save as JPEG and as a project through the File menu's commands (their dialogs answered by typing).
step "saving"
xvfb_save_as ctrl+s '^Save Picture to File$' "$work/out.jpg" || fail "the JPEG was not saved"
xvfb_save_as ctrl+alt+s '^Save Project$' "$work/out.zlp" || fail "the project was not saved"

# The stroke is in the saved file: the row under it is dark where the photo was not.
/usr/bin/python3 - "$work/pics/flower.jpg" "$work/out.jpg" <<'EOF' || fail "the stroke is not in the saved JPEG"
import sys
from PIL import Image
a, b = Image.open(sys.argv[1]).convert("L"), Image.open(sys.argv[2]).convert("L")
assert a.size == b.size, (a.size, b.size)
diff = sum(abs(a.getpixel((x, y)) - b.getpixel((x, y))) > 40 for x in range(a.width) for y in range(a.height))
assert diff > 200, diff
EOF
make="$(exiftool -s3 -Make "$work/out.jpg")"
[ "$make" = "Canon" ] || fail "the camera make was lost (got '$make')"

step "second start"
# A second start hands its file over and ends; the first keeps running with one more project.
timeout 30 "$prog" "$work/pics/extra.png" >/dev/null 2>&1 || fail "the second start did not end cleanly"
kill -0 "$app_pid" 2>/dev/null || fail "the first window died"
xvfb_idle || fail "busy after opening the handed-over file"

# Idle: CPU time over two seconds.
t0=$(awk '{print $14 + $15}' "/proc/$app_pid/stat"); sleep 2; t1=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
ticks=$((t1 - t0))
[ "$ticks" -le 10 ] || fail "busy while idle: $ticks ticks in 2 s"
echo "xvfb session: passed (idle: $ticks ticks in 2 s)"
