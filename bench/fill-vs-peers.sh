#!/usr/bin/env bash
# Tool_FillBucket on a 6000 x 4000 picture of white cells with gated walls, filled from (50, 50),
# beside vips draw_flood and ImageMagick's -floodfill on the same picture and seed (best of three).
# Usage: bench/fill-vs-peers.sh [path of zl_bench]
# The peers are timed as whole commands (start-up, reading and writing included); zl_bench times
# the fill alone. On a loaded machine the figures move; compare within one run.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/peers-common.sh

/usr/bin/python3 - "$WORK/cells.ppm" <<'PY'
import sys
w, h = 6000, 4000
row_cache = {}
with open(sys.argv[1], "wb") as f:
    f.write(b"P6 %d %d 255\n" % (w, h))
    for y in range(h):
        key = (y % 100 == 0 and (y % 100 < 40 or y % 100 >= 60), y % 100 == 0, 40 <= y % 100 < 60)
        if key not in row_cache:
            r = bytearray()
            for x in range(w):
                wall = (x % 100 == 0 and (y % 100 < 40 or y % 100 >= 60)) or \
                       (y % 100 == 0 and (x % 100 < 40 or x % 100 >= 60))
                r += b"\0\0\0" if wall else b"\xff\xff\xff"
            row_cache[key] = bytes(r)
        f.write(row_cache[key])
PY

ours=$(ZL_BENCH_FLOOD_PICTURE="$WORK/cells.ppm" "$BENCH" --benchmark_filter='^BM_Tool_FillBucket' \
  --benchmark_min_time=0.5 --benchmark_format=json 2>/dev/null |
  /usr/bin/python3 -c 'import json,sys; print(round(json.load(sys.stdin)["benchmarks"][0]["real_time"]))')
echo "Tool_FillBucket (fill alone)       ${ours} ms"
if command -v vips >/dev/null; then
  vips copy "$WORK/cells.ppm" "$WORK/cells.v"
  v=$(best sh -c "cp '$WORK/cells.v' '$WORK/f.v' && vips draw_flood '$WORK/f.v' '0 0 255' 50 50")
  echo "vips draw_flood (whole command)    ${v} ms"
fi
if command -v convert >/dev/null; then
  m=$(best convert "$WORK/cells.ppm" -fill blue -fuzz 0 -floodfill +50+50 white "$WORK/im.ppm")
  echo "convert -floodfill (whole command) ${m} ms"
fi
