#!/usr/bin/env bash
# The filter library stand-in beside libvips on one 6000 x 4000 24-bit colour picture, each on one
# core and on every core: the Gaussian at sigma 2, 10 and 50 (vips gaussblur, float precision and
# a small minimum amplitude, as accurate as ours, and at its defaults), the median of 3, 5 and 9
# (vips rank), Canny edges (vips canny, on the 8-bit gray); the bilateral filter and oil paint are
# timed alone.
# Usage: bench/filters-vs-vips.sh [path of zl_bench]
#
# zl_bench times the operation alone (the picture already in memory). vips is timed as whole
# commands, best of three, so its figures include start-up, reading and writing; the "copy" line
# (load and write only) tells how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture
vips colourspace "$WORK/pic.v" "$WORK/gray.v" b-w

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /N/1 one core, /N/0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter="${ZL_BENCH_FILTER:-BM_FLT_}" --benchmark_min_time="${ZL_BENCH_MIN_TIME:-0.5}"

echo "== vips $(vips --version) (whole command, best of 3)         one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
for s in 2 10 50; do
  run_vips "gaussblur $s (float, min-ampl 0.001)" gaussblur "$WORK/pic.v" "$WORK/out.v" "$s" --precision float --min-ampl 0.001
  run_vips "gaussblur $s (defaults)" gaussblur "$WORK/pic.v" "$WORK/out.v" "$s"
done
for n in 3 5 9; do
  run_vips "rank $n x $n median" rank "$WORK/pic.v" "$WORK/out.v" "$n" "$n" $(( n * n / 2 ))
done
run_vips "canny 1.4 (gray)" canny "$WORK/gray.v" "$WORK/out.v" --sigma 1.4
