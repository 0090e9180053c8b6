#!/usr/bin/env bash
# Maximum and minimum over 3 x 3 and 7 x 7 windows of one 6000 x 4000 24-bit picture: zl_bench,
# libvips (`vips rank`) and ImageMagick (`-morphology Dilate/Erode Square:r`), each on one core and
# on every core; then the Fourier transform of a 2048 x 2048 grey picture forth and back beside
# `vips fwfft` and `vips invfft` (figures only).
# Usage: bench/morphology-vs-peers.sh [path of zl_bench]
#
# zl_bench times the operation alone; vips and ImageMagick are timed as whole commands, best of
# three, so the "copy" line of each (load and write only) tells how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture
vips extract_area "$WORK/pic.v" "$WORK/sq3.v" 0 0 2048 2048
vips colourspace "$WORK/sq3.v" "$WORK/sq.v" b-w

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter='Morph|FFT' --benchmark_min_time=0.5


echo "== vips $(vips --version) (whole command, best of 3)   one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "rank 3x3 max" rank "$WORK/pic.v" "$WORK/out.v" 3 3 8
run_vips "rank 7x7 max" rank "$WORK/pic.v" "$WORK/out.v" 7 7 48
run_vips "rank 3x3 min" rank "$WORK/pic.v" "$WORK/out.v" 3 3 0
run_vips "rank 7x7 min" rank "$WORK/pic.v" "$WORK/out.v" 7 7 0
run_vips "fwfft 2048 grey" fwfft "$WORK/sq.v" "$WORK/ft.v"
vips fwfft "$WORK/sq.v" "$WORK/ft.v"
run_vips "invfft 2048 grey" invfft "$WORK/ft.v" "$WORK/back.v" --real

echo "== ImageMagick $("${IM[@]}" -version | head -1 | cut -d' ' -f3) (whole command, best of 3)   one core  every core"
run_im "copy (load and write only)" "$WORK/pic.ppm" "$WORK/out.ppm"
run_im "dilate Square:1" "$WORK/pic.ppm" -virtual-pixel Edge -morphology Dilate Square:1 "$WORK/out.ppm"
run_im "dilate Square:3" "$WORK/pic.ppm" -virtual-pixel Edge -morphology Dilate Square:3 "$WORK/out.ppm"
run_im "erode Square:1" "$WORK/pic.ppm" -virtual-pixel Edge -morphology Erode Square:1 "$WORK/out.ppm"
run_im "erode Square:3" "$WORK/pic.ppm" -virtual-pixel Edge -morphology Erode Square:3 "$WORK/out.ppm"
