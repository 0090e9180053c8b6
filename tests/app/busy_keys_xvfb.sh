#!/usr/bin/env bash
# Keys typed faster than the program works, on an X server of its own (Xvfb) with xdotool: on a
# 4000 x 3000 picture, rotate right, undo and Negative (Ctrl+F2, Ctrl+Z, Ctrl+F5) 20 ms apart, then
# the picture saved through the save dialog. Checked: the saved file is the photo's negative, not
# turned (PIL computes the negative).
# Usage: tests/app/busy_keys_xvfb.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/test}"
prog="$build/src/app/lumigrafter"
for t in Xvfb xdotool; do
  command -v "$t" >/dev/null || { echo "busy keys: $t is missing, skipped"; exit 0; }
done
/usr/bin/python3 -c "import PIL, numpy" 2>/dev/null || { echo "busy keys: PIL or numpy is missing, skipped"; exit 0; }
[ -x "$prog" ] || { echo "busy keys: $prog is missing" >&2; exit 1; }

. tests/xvfb_common.sh
/usr/bin/python3 - "$work/pics/large.png" <<'EOF'
import sys
import numpy as np
from PIL import Image
w, h = 4000, 3000
x, y = np.arange(w)[None, :], np.arange(h)[:, None]
a = np.zeros((h, w, 3), np.uint8)
a[..., 0] = x * 255 // (w - 1)
a[..., 1] = y * 255 // (h - 1)
a[..., 2] = (x * 7 + y * 3) & 255
Image.fromarray(a).save(sys.argv[1], compress_level=1)
EOF

fail() { echo "busy keys: FAILED: $*" >&2; exit 1; }

"$prog" "$work/pics/large.png" >"$work/app.log" 2>&1 &
app_pid=$!
xvfb_find_window
[ -n "$win" ] || fail "no window"
xvfb_idle || fail "busy after the start"
xvfb_focus "$win"
xdotool key --delay 20 ctrl+F2 ctrl+z ctrl+F5
xvfb_idle || fail "busy after the keys"

xvfb_save_as ctrl+s '^Save Picture to File$' "$work/out.png" || fail "the picture was not saved"
xvfb_idle || fail "busy after saving"

/usr/bin/python3 - "$work/pics/large.png" "$work/out.png" <<'EOF' || fail "the saved picture is not the photo's negative"
import sys
from PIL import Image, ImageChops, ImageOps
a, b = Image.open(sys.argv[1]).convert("RGB"), Image.open(sys.argv[2]).convert("RGB")
assert a.size == b.size, ("saved", b.size, "photo", a.size)
box = ImageChops.difference(ImageOps.invert(a), b).getbbox()
assert box is None, ("differs in", box)
EOF
echo "busy keys: passed"
