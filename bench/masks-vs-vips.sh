#!/usr/bin/env bash
# The bitmap editor's analyser, mask blend and nearest-pixel resize beside libvips on one
# 6000 x 4000 24-bit colour picture, each on one core and on every core: GetHistogramfromBMP beside
# vips hist_find, TBEMask.CopyBitmap with a full mask beside vips ifthenelse --blend, _FastResize to
# 1920 x 1280 beside vips resize --kernel nearest. The shadows mask (downsampled) and the adaptive
# exposure have no peer and are timed alone.
# Usage: bench/masks-vs-vips.sh [path of zl_bench]
#
# zl_bench times the operation alone (the pictures already in memory). vips is timed as whole
# commands, best of three, so its figures include start-up, reading and writing; the "copy" line
# (load and write only) tells how much of a figure that is.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture
vips flip "$WORK/pic.v" "$WORK/fore.v" vertical
vips black "$WORK/zero.v" 6000 4000
vips linear "$WORK/zero.v" "$WORK/fullf.v" 1 255
vips cast "$WORK/fullf.v" "$WORK/full.v" uchar

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter='BM_BEM_' --benchmark_min_time=${ZL_BENCH_MIN_TIME:-1}

echo "== vips $(vips --version) (whole command, best of 3)         one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "hist_find" hist_find "$WORK/pic.v" "$WORK/out.v"
run_vips "ifthenelse --blend (full mask)" ifthenelse "$WORK/full.v" "$WORK/fore.v" "$WORK/pic.v" "$WORK/out.v" --blend
run_vips "resize 0.32 --kernel nearest" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel nearest
