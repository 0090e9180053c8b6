#!/usr/bin/env bash
# LZW TIFF of one 6000 x 4000 24-bit picture (horizontal predictor): decoding and encoding by
# zl_bench, and `vips copy` (Debian's libvips-tools) reading the very file zl_bench wrote and
# writing an LZW TIFF of the same picture, on the same machine.
# Usage: bench/codec-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

# The picture: three bands of lightly smoothed noise, so that LZW finds some repetition but not
# much, kept as vips' own format and as a PPM for zl_bench.
for b in r g b; do
  vips gaussnoise "$WORK/$b.v" 6000 4000 --mean 128 --sigma 50
  vips gaussblur "$WORK/$b.v" "$WORK/${b}s.v" 1.5
done
vips bandjoin "$WORK/rs.v $WORK/gs.v $WORK/bs.v" "$WORK/n3.v"
vips cast "$WORK/n3.v" "$WORK/pic.v" uchar
vips copy "$WORK/pic.v" "$WORK/pic.ppm"

echo "== zl_bench"
ZL_BENCH_PICTURE="$WORK/pic.ppm" ZL_BENCH_TIFF_OUT="$WORK/zl.tif" "$BENCH" --benchmark_filter='TiffLzw' --benchmark_min_time=3

echo "== vips $(vips --version) (wall time, best of 3, including start-up and writing the result)"
echo "decode zl_bench's LZW TIFF ($(stat -c %s "$WORK/zl.tif") bytes) to vips format: $(best vips copy "$WORK/zl.tif" "$WORK/out.v") ms"
echo "encode LZW TIFF with predictor:                $(best vips copy "$WORK/pic.v" "$WORK/out.tif[compression=lzw,predictor=horizontal]") ms"
echo "  (its file: $(stat -c %s "$WORK/out.tif") bytes)"
vips black "$WORK/tiny.v" 1 1
echo "start-up (1 x 1 copy):                         $(best vips copy "$WORK/tiny.v" "$WORK/out.v") ms"
