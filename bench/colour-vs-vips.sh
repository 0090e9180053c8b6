#!/usr/bin/env bash
# Gaussian blur and kernel resizing of one 6000 x 4000 24-bit picture, by zl_bench and by libvips
# (Debian's libvips-tools) on the same machine. Radius r of GaussianBlurBitmap weighs taps by
# exp(-(i/r)^2 / 1.5), a Gaussian of sigma 0.866 r, which is what vips is given.
# Usage: bench/colour-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

# The picture: smoothed noise in three bands, kept as vips' own format and as a PPM for zl_bench.
vips gaussnoise "$WORK/n.v" 6000 4000 --mean 128 --sigma 60
vips bandjoin "$WORK/n.v $WORK/n.v $WORK/n.v" "$WORK/n3.v"
vips cast "$WORK/n3.v" "$WORK/pic.v" uchar
vips copy "$WORK/pic.v" "$WORK/pic.ppm"

echo "== zl_bench"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter='GaussianBlur|Resize' --benchmark_min_time=1

echo "== vips $(vips --version) (wall time, best of 3, including writing the result)"
echo "gaussblur radius 10 (sigma 8.66): $(best vips gaussblur "$WORK/pic.v" "$WORK/out.v" 8.66) ms"
echo "gaussblur radius 50 (sigma 43.3): $(best vips gaussblur "$WORK/pic.v" "$WORK/out.v" 43.3) ms"
echo "resize 0.32 lanczos3:             $(best vips resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel lanczos3) ms"
echo "resize 0.32 mitchell:             $(best vips resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel mitchell) ms"
echo "copy (load and write only):       $(best vips copy "$WORK/pic.v" "$WORK/out.v") ms"
vips black "$WORK/tiny.v" 1 1
echo "start-up (1 x 1 copy):            $(best vips copy "$WORK/tiny.v" "$WORK/out.v") ms"
