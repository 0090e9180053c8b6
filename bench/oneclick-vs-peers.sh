#!/usr/bin/env bash
# The unsharp mask, the automatic sharpening and the quick fix beside libvips and ImageMagick on one
# 6000 x 4000 24-bit colour picture, each on one core and on every core: _UnsharpMask (radius 2,
# amount 1.5) beside vips sharpen --sigma 2 and convert -unsharp 0x2+1.5; _AutoSharpen and
# _QuickFix_AUTO beside convert -auto-level -auto-gamma.
# Usage: bench/oneclick-vs-peers.sh [path of zl_bench]
#
# zl_bench times the operation alone (the picture already in memory). The peers are timed as whole
# commands, best of three, so their figures include start-up, reading and writing; the "copy" lines
# (load and write only) tell how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter='BM_OC_' --benchmark_min_time=${ZL_BENCH_MIN_TIME:-1}

echo "== vips $(vips --version) (whole command, best of 3)         one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "sharpen --sigma 2" sharpen "$WORK/pic.v" "$WORK/out.v" --sigma 2

echo "== ImageMagick (whole command, best of 3)          one core  every core"
run_im "copy (load and write only)" "$WORK/pic.ppm" "$WORK/out.ppm"
run_im "-unsharp 0x2+1.5" "$WORK/pic.ppm" -unsharp 0x2+1.5 "$WORK/out.ppm"
run_im "-auto-level -auto-gamma" "$WORK/pic.ppm" -auto-level -auto-gamma "$WORK/out.ppm"
