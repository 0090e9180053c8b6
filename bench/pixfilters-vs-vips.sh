#!/usr/bin/env bash
# The effects library's neighbourhood filters and resize beside libvips on one 6000 x 4000 24-bit
# colour picture, each on one core and on every core: the 3 x 3 convolution (vips conv with the
# same sharpen matrix, scale 8), the median (vips rank 3 3 4), the bilinear resize to 1920 x 1280
# (vips resize --kernel linear) and the rotation by 7 degrees (vips rotate).
# Usage: bench/pixfilters-vs-vips.sh [path of zl_bench]
#
# zl_bench times the operation alone (the picture already in memory); vips is timed as whole
# commands, best of three, so its figures include start-up, reading and writing: the "copy" line
# (load and write only) tells how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture
printf '3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n' > "$WORK/sharpen.mat"

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" \
  --benchmark_filter='BM_Pix_(Convolution3x3|Median3x3|FastSmoothResize|SmoothRotate|LocalConvolutionDab)' \
  --benchmark_min_time=${ZL_BENCH_MIN_TIME:-1}

echo "== vips $(vips --version) (whole command, best of 3)         one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "conv 3 x 3 (sharpen, scale 8)" conv "$WORK/pic.v" "$WORK/out.v" "$WORK/sharpen.mat" --precision integer
run_vips "rank 3 3 4 (median)" rank "$WORK/pic.v" "$WORK/out.v" 3 3 4
run_vips "resize 0.32 --kernel linear" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel linear
run_vips "rotate 7" rotate "$WORK/pic.v" "$WORK/out.v" 7
