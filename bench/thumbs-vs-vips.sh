#!/usr/bin/env bash
# Thumbnails of a folder of 4000 x 3000 JPEGs: the browser's loader (cache off, SizeOffScreen 100)
# until every thumb is loaded, beside vipsthumbnail -s 100 on the same files; then a browse from a
# filled cache as a further figure. ZL_THUMBS_COUNT files (20 by default; 200 for the full figure),
# hard links of one picture, so the folder costs one file's space.
# Usage: bench/thumbs-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
for t in vips vipsthumbnail; do command -v $t >/dev/null || { echo "$t not found" >&2; exit 1; }; done
COUNT=${ZL_THUMBS_COUNT:-20}

vips gaussnoise "$WORK/n.v" 4000 3000 --mean 128 --sigma 60
vips gaussblur "$WORK/n.v" "$WORK/b.v" 2
vips bandjoin "$WORK/b.v $WORK/n.v $WORK/b.v" "$WORK/n3.v"
vips cast "$WORK/n3.v" "$WORK/pic.v" uchar
mkdir -p "$WORK/pics" "$WORK/vt"
vips copy "$WORK/pic.v" "$WORK/pics/p0000.jpg[Q=90]"
for i in $(seq 1 $((COUNT - 1))); do ln "$WORK/pics/p0000.jpg" "$WORK/pics/p$(printf %04d "$i").jpg"; done
rm -f "$WORK"/*.v

echo "== $COUNT JPEGs of 4000 x 3000, thumbnails of 100 (wall time)"
ZL_BENCH_THUMBS="$WORK/pics" "$BENCH" --benchmark_filter='ThumbsBrowse' --benchmark_counters_tabular=true
echo "vipsthumbnail -s 100 on the same files (one process, best of 3): $(best vipsthumbnail -s 100 -o "$WORK/vt/%s.jpg" "$WORK"/pics/*.jpg) ms"
