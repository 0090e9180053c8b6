#!/usr/bin/env bash
# JPEG 2000 load and save of one 6000 x 4000 picture and RAW decoding of one 24-megapixel DNG:
# zl_bench's front ends and the libraries alone in process, beside opj_decompress / opj_compress,
# vips jp2kload and dcraw_emu on the same files.
# Usage: bench/j2k-raw-vs-peers.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
for t in vips opj_compress opj_decompress dcraw_emu; do command -v $t >/dev/null || { echo "$t not found" >&2; exit 1; }; done

vips gaussnoise "$WORK/n.v" 6000 4000 --mean 128 --sigma 60
vips gaussblur "$WORK/n.v" "$WORK/b.v" 2
vips bandjoin "$WORK/b.v $WORK/n.v $WORK/b.v" "$WORK/n3.v"
vips cast "$WORK/n3.v" "$WORK/pic.v" uchar
vips copy "$WORK/pic.v" "$WORK/pic.ppm"
opj_compress -i "$WORK/pic.ppm" -o "$WORK/pic.jp2" -r 10 >/dev/null

echo "== zl_bench (front ends and the libraries alone, in process, from memory)"
ZL_BENCH_JP2="$WORK/pic.jp2" "$BENCH" --benchmark_filter='J2K|OpenJpeg|Raw|LibRaw' --benchmark_min_time=1

echo "== outside tools (wall time, best of 3, files on disk)"
echo "opj_decompress pic.jp2 -> ppm: $(best opj_decompress -threads ALL_CPUS -i "$WORK/pic.jp2" -o "$WORK/o.ppm") ms"
echo "opj_compress ppm -> jp2 (-r 10): $(best opj_compress -threads ALL_CPUS -i "$WORK/pic.ppm" -o "$WORK/o.jp2" -r 10) ms"
echo "vips jp2kload pic.jp2 -> v: $(best vips jp2kload "$WORK/pic.jp2" "$WORK/o.v") ms"
