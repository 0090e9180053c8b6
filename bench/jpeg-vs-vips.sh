#!/usr/bin/env bash
# Load and save of one 24-megapixel JPEG (quality 90): zl_bench's JPEG front end and libjpeg alone,
# beside vips copy (load and save) and djpeg / cjpeg on the same file.
# Usage: bench/jpeg-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
for t in vips djpeg cjpeg; do command -v $t >/dev/null || { echo "$t not found" >&2; exit 1; }; done

# The picture: smoothed noise in three bands, 6000 x 4000, saved at quality 90.
vips gaussnoise "$WORK/n.v" 6000 4000 --mean 128 --sigma 60
vips gaussblur "$WORK/n.v" "$WORK/b.v" 2
vips bandjoin "$WORK/b.v $WORK/n.v $WORK/b.v" "$WORK/n3.v"
vips cast "$WORK/n3.v" "$WORK/pic.v" uchar
vips copy "$WORK/pic.v" "$WORK/pic.jpg[Q=90]"
djpeg -outfile "$WORK/pic.ppm" "$WORK/pic.jpg"

echo "== zl_bench (front end and libjpeg alone, in process, from memory)"
ZL_BENCH_JPEG="$WORK/pic.jpg" "$BENCH" --benchmark_filter='Jpeg|Libjpeg' --benchmark_min_time=1

echo "== outside tools (wall time, best of 3, files on disk)"
echo "vips copy pic.jpg out.jpg[Q=90] (load + save): $(best vips copy "$WORK/pic.jpg" "$WORK/out.jpg[Q=90]") ms"
echo "vips start-up alone (vips --version): $(best vips --version) ms"
echo "djpeg pic.jpg -> ppm (load):  $(best djpeg -outfile "$WORK/o.ppm" "$WORK/pic.jpg") ms"
echo "cjpeg -quality 90 ppm (save): $(best cjpeg -quality 90 -outfile "$WORK/o.jpg" "$WORK/pic.ppm") ms"
