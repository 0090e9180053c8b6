#!/usr/bin/env bash
# The bitmap editor beside libvips on one 6000 x 4000 24-bit colour picture, each on one core and
# on every core: four curves applied through tables (vips maplut with one three-band table), the
# Normal and the Multiply-at-128 blend (vips composite2 over and multiply, the overlay carrying a
# constant alpha of 255 or 128) and the 5 x 5 convolution preset 3 (vips conv, the same integer mask).
# Usage: bench/bitmapeditor-vs-vips.sh [path of zl_bench]
#
# zl_bench times the operation alone (the pictures already in memory). vips is timed as whole
# commands, best of three, so its figures include start-up, reading and writing; the "copy" line
# (load and write only) tells how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

# The picture; the overlay is it turned upside down.
noise_picture
vips flip "$WORK/pic.v" "$WORK/fore.v" vertical
vips bandjoin_const "$WORK/fore.v" "$WORK/fore255.v" 255
vips bandjoin_const "$WORK/fore.v" "$WORK/fore128.v" 128
# A three-band table of 256 entries (any table costs the same).
vips identity "$WORK/id.v" --bands 3
vips linear "$WORK/id.v" "$WORK/lutf.v" 0.8 20
vips cast "$WORK/lutf.v" "$WORK/lut.v" uchar
printf '5 5 84 0\n1 2 4 2 1\n2 4 6 4 2\n4 6 8 6 4\n2 4 6 4 2\n1 2 4 2 1\n' > "$WORK/preset3.mat"

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter='BM_BE_' --benchmark_min_time=1


echo "== vips $(vips --version) (whole command, best of 3)         one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "maplut (three-band table)" maplut "$WORK/pic.v" "$WORK/out.v" "$WORK/lut.v"
run_vips "composite2 over (alpha 255)" composite2 "$WORK/pic.v" "$WORK/fore255.v" "$WORK/out.v" over
run_vips "composite2 multiply (alpha 128)" composite2 "$WORK/pic.v" "$WORK/fore128.v" "$WORK/out.v" multiply
run_vips "conv 5x5 preset 3 (integer)" conv "$WORK/pic.v" "$WORK/out.v" "$WORK/preset3.mat" --precision integer
