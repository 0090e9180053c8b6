#!/usr/bin/env bash
# Resize to 32 % (Lanczos3 and a cubic), area-weighted resize to 32 % and 200 % (bilinear and
# bicubic), rotation by 7 degrees (three shears, interpolated bilinear and bicubic) and 90 degrees,
# and reduction to 256 colours of one 6000 x 4000 24-bit colour picture: zl_bench (the processing
# routines), libvips (`vips`, Debian's libvips-tools) and ImageMagick, each on one core and on
# every core.
# Usage: bench/processing-vs-peers.sh [path of zl_bench]
#
# zl_bench times the operation alone (the picture already in memory). vips and ImageMagick are
# timed as whole commands, best of three, so their figures include start-up, reading and writing;
# the "copy" line of each (load and write only) tells how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter="${ZL_BENCH_FILTER:-Resize|Rotate|MedianCut}" --benchmark_min_time="${ZL_BENCH_MIN_TIME:-1}"


echo "== vips $(vips --version) (whole command, best of 3)   one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "resize 0.32 lanczos3" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel lanczos3
run_vips "resize 0.32 mitchell" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel mitchell
run_vips "resize 0.32 cubic (Catmull-Rom)" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel cubic
run_vips "resize 0.32 linear" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel linear
run_vips "resize 2 linear" resize "$WORK/pic.v" "$WORK/out.v" 2 --kernel linear
run_vips "resize 2 cubic" resize "$WORK/pic.v" "$WORK/out.v" 2 --kernel cubic
run_vips "rotate 7 (bilinear)" rotate "$WORK/pic.v" "$WORK/out.v" 7 --interpolate bilinear
run_vips "rotate 7 (bicubic)" rotate "$WORK/pic.v" "$WORK/out.v" 7 --interpolate bicubic
run_vips "rot d90" rot "$WORK/pic.v" "$WORK/out.v" d90
run_vips "256 colours (libimagequant, PNG)" copy "$WORK/pic.v" "$WORK/out.png[palette,colours=256,dither=0,effort=1,compression=0]"

echo "== ImageMagick $("${IM[@]}" -version | head -1 | cut -d' ' -f3) (whole command, best of 3)   one core  every core"
run_im "copy (load and write only)" "$WORK/pic.ppm" "$WORK/out.ppm"
run_im "resize 32% Lanczos" "$WORK/pic.ppm" -filter Lanczos -resize 32% "$WORK/out.ppm"
run_im "resize 32% Mitchell" "$WORK/pic.ppm" -filter Mitchell -resize 32% "$WORK/out.ppm"
run_im "rotate 7 (three shears)" "$WORK/pic.ppm" -rotate 7 "$WORK/out.ppm"
run_im "rotate 90" "$WORK/pic.ppm" -rotate 90 "$WORK/out.ppm"
run_im "256 colours (octree, no dither)" "$WORK/pic.ppm" +dither -colors 256 "$WORK/out.ppm"
