#!/usr/bin/env bash
# A batch of JPEGs of 4000 x 3000 (quality 90): our file run of "Resize" (fit into 800 x 800) and
# "SAVE TO FILE" (JPEG, quality 90) beside vipsthumbnail -s 800 and mogrify -resize 800x800
# -quality 90 on the same files. ZL_BATCH_COUNT files (100 by default), hard links of one picture.
# vipsthumbnail decodes the JPEGs at a reduced scale, so its figure is a floor, not a peer.
# Usage: bench/batch-vs-peers.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
for t in vips vipsthumbnail mogrify; do command -v $t >/dev/null || { echo "$t not found" >&2; exit 1; }; done
COUNT=${ZL_BATCH_COUNT:-100}

vips gaussnoise "$WORK/n.v" 4000 3000 --mean 128 --sigma 60
vips gaussblur "$WORK/n.v" "$WORK/b.v" 2
vips bandjoin "$WORK/b.v $WORK/n.v $WORK/b.v" "$WORK/n3.v"
vips cast "$WORK/n3.v" "$WORK/pic.v" uchar
mkdir -p "$WORK/pics" "$WORK/out" "$WORK/vt" "$WORK/mg" "$WORK/config"
vips copy "$WORK/pic.v" "$WORK/pics/p0000.jpg[Q=90]"
for i in $(seq 1 $((COUNT - 1))); do ln "$WORK/pics/p0000.jpg" "$WORK/pics/p$(printf %04d "$i").jpg"; done
rm -f "$WORK"/*.v

echo "== $COUNT JPEGs of 4000 x 3000, fitted into 800 x 800 and saved as JPEG 90 (wall time)"
# The run's settings go to a settings file of this script's own.
XDG_CONFIG_HOME="$WORK/config" ZL_BENCH_BATCH="$WORK/pics" ZL_BENCH_BATCH_OUT="$WORK/out" \
  "$BENCH" --benchmark_filter='BatchResizeSave' --benchmark_counters_tabular=true
echo "mogrify -resize 800x800 -quality 90 (best of 3): $(best mogrify -path "$WORK/mg" -resize 800x800 -quality 90 "$WORK"/pics/*.jpg) ms"
echo "vipsthumbnail -s 800 (best of 3): $(best vipsthumbnail -s 800 -o "$WORK/vt/%s.jpg[Q=90]" "$WORK"/pics/*.jpg) ms"
