#!/usr/bin/env bash
# A 6000 x 4000 24-bit picture as a binary PPM and as a run-length encoded Targa file: decoding
# and encoding by zl_bench, beside `vips copy` (Debian's libvips-tools) on the PPM and ImageMagick's
# `convert` on the Targa file, each reading the very file zl_bench wrote, on the same machine.
# Usage: bench/pnm-tga-vs-peers.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert not found: apt-get install imagemagick" >&2; exit 1; }

# The picture: smoothed noise with flat stretches, kept as a PPM for zl_bench.
for b in r g b; do
  vips gaussnoise "$WORK/$b.v" 6000 4000 --mean 128 --sigma 30
  vips gaussblur "$WORK/$b.v" "$WORK/${b}s.v" 2
done
vips bandjoin "$WORK/rs.v $WORK/gs.v $WORK/bs.v" "$WORK/n3.v"
vips cast "$WORK/n3.v" "$WORK/pic.v" uchar
vips copy "$WORK/pic.v" "$WORK/pic.ppm"

echo "== zl_bench"
ZL_BENCH_PICTURE="$WORK/pic.ppm" ZL_BENCH_PPM_OUT="$WORK/zl.ppm" ZL_BENCH_TGA_OUT="$WORK/zl.tga" \
  "$BENCH" --benchmark_filter='Ppm|TgaRle' --benchmark_min_time="${ZL_BENCH_MIN_TIME:-1}"

echo "== vips $(vips --version) (wall time, best of 3, including start-up and writing the result)"
echo "decode zl_bench's PPM to vips format:  $(best vips copy "$WORK/zl.ppm" "$WORK/out.v") ms"
echo "encode PPM:                            $(best vips copy "$WORK/pic.v" "$WORK/out.ppm") ms"
vips black "$WORK/tiny.v" 1 1
echo "start-up (1 x 1 copy):                 $(best vips copy "$WORK/tiny.v" "$WORK/out.v") ms"

echo "== $(convert -version | head -1) (wall time, best of 3)"
echo "decode zl_bench's RLE Targa ($(stat -c %s "$WORK/zl.tga") bytes) to raw RGB: $(best convert "$WORK/zl.tga" "rgb:$WORK/out.rgb") ms"
echo "encode RLE Targa from raw RGB:         $(best convert -size 6000x4000 -depth 8 "rgb:$WORK/out.rgb" -compress RLE "$WORK/out.tga") ms"
echo "  (its file: $(stat -c %s "$WORK/out.tga") bytes)"
echo "start-up (1 x 1):                      $(best convert -size 1x1 xc:black "$WORK/one.tga") ms"
