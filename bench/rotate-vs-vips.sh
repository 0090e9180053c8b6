#!/usr/bin/env bash
# The bitmap editor's rotation by 7 degrees with fit (bilinear) beside "vips rotate 7" (bilinear
# affine, the output enlarged to hold the turned picture) on one 6000 x 4000 24-bit picture, each
# on one core and on every core; also the brush stroke's dabs per second and the deform brush's
# time per dab.
# Usage: bench/rotate-vs-vips.sh [path of zl_bench]
#
# zl_bench times the operation alone (the picture already in memory). vips is timed as whole
# commands, best of three, so its figures include start-up, reading and writing; the "copy" line
# (load and write only) tells how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter='BM_BE_Rotate7Fit|BM_Pix_StrokepathDabs|BM_BE_DeformDab' \
  --benchmark_min_time=0.5

echo "== vips $(vips --version) (whole command, best of 3)         one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "rotate 7 (bilinear)" rotate "$WORK/pic.v" "$WORK/out.v" 7 --interpolate bilinear
