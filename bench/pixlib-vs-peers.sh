#!/usr/bin/env bash
# The effects library beside libvips and ImageMagick on one 6000 x 4000 24-bit colour picture,
# each on one core and on every core: the placed merge in Normal and in Multiply at 50 % (vips
# composite2 over and multiply, the overlay carrying a constant alpha of 255 or 128), gamma
# correction with exponent 0.8 (vips maplut with the same table, convert -gamma 1.25) and the
# automatic per-channel stretch (convert -channel RGB -auto-level).
# Usage: bench/pixlib-vs-peers.sh [path of zl_bench]
#
# zl_bench times the operation alone (the picture already in memory). vips and ImageMagick are
# timed as whole commands, best of three, so their figures include start-up, reading and writing;
# the "copy" lines (load and write only) tell how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture
vips flip "$WORK/pic.v" "$WORK/fore.v" vertical
vips bandjoin_const "$WORK/fore.v" "$WORK/fore255.v" 255
vips bandjoin_const "$WORK/fore.v" "$WORK/fore128.v" 128
# The gamma table: 255 * (i / 255)^0.8 for every level, three bands.
vips identity "$WORK/id.v" --bands 3
vips linear "$WORK/id.v" "$WORK/idn.v" 0.00392156862745098 0
vips math2_const "$WORK/idn.v" "$WORK/idp.v" pow 0.8
vips linear "$WORK/idp.v" "$WORK/lutf.v" 255 0.5
vips cast "$WORK/lutf.v" "$WORK/lut.v" uchar

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter='BM_Pix_' --benchmark_min_time=${ZL_BENCH_MIN_TIME:-1}

echo "== vips $(vips --version) (whole command, best of 3)         one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "composite2 over (alpha 255)" composite2 "$WORK/pic.v" "$WORK/fore255.v" "$WORK/out.v" over
run_vips "composite2 multiply (alpha 128)" composite2 "$WORK/pic.v" "$WORK/fore128.v" "$WORK/out.v" multiply
run_vips "maplut (gamma 0.8 table)" maplut "$WORK/pic.v" "$WORK/out.v" "$WORK/lut.v"

echo "== ImageMagick (whole command, best of 3)    one core  every core"
run_im "copy (load and write only)" "$WORK/pic.ppm" "$WORK/out.ppm"
run_im "-gamma 1.25" "$WORK/pic.ppm" -gamma 1.25 "$WORK/out.ppm"
run_im "-channel RGB -auto-level" "$WORK/pic.ppm" -channel RGB -auto-level "$WORK/out.ppm"
