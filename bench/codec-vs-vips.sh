#!/usr/bin/env bash
# LZW TIFF of one 6000 x 4000 24-bit picture (horizontal predictor): decoding and encoding by
# zl_bench, and `vips copy` (Debian's libvips-tools) reading the very file zl_bench wrote and
# writing an LZW TIFF of the same picture, on the same machine. Then the uncompressed TIFF saved as
# the program saves it (TPixoIO::SaveToFile: temporary file, sync, rename) beside libvips' tiffsave
# through its C API, one thread each, alternating, with a hash of our file to compare builds.
# Usage: bench/codec-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

# The picture: three bands of lightly smoothed noise, so that LZW finds some repetition but not
# much, kept as vips' own format and as a PPM for zl_bench.
# Seeded, so that the hash printed at the end compares builds across runs.
seed=0
for b in r g b; do
  seed=$((seed + 1))
  vips gaussnoise "$WORK/$b.v" 6000 4000 --mean 128 --sigma 50 --seed "$seed"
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

# Both write the picture from memory over the file the previous run left (libvips truncates it, we
# rename over it); libvips does not sync to the disk, we do. Each figure is the best of six saves in
# one process; the best of three rounds, each ours then vips.
echo "== uncompressed TIFF save, one thread (load average $(cut -d' ' -f1-3 /proc/loadavg))"
ours_save() {
  ZL_BENCH_PICTURE="$WORK/pic.ppm" ZL_BENCH_OUT="$WORK" ZL_BENCH_TIFF_SAVED="$WORK/ours.tif" \
    "$BENCH" --benchmark_filter='^BM_TiffSaveFrontEnd' --benchmark_min_time=0.01 --benchmark_repetitions=6 \
    --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
runs = [b["real_time"] for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration" and "error_occurred" not in b]
print(round(min(runs)) if runs else "nan")'
}
os=() vs=()
for _ in 1 2 3; do
  os+=("$(ours_save)")
  vs+=("$(vips_api_once 1 write "$WORK/vips.tif")")
done
o=$(printf '%s\n' "${os[@]}" | sort -n | head -n 1)
v=$(printf '%s\n' "${vs[@]}" | sort -n | head -n 1)
printf '%-44s %6s ms\n' "front end, safe save (runs ${os[*]})" "$o"
printf '%-44s %6s ms\n' "libvips tiffsave, C API (runs ${vs[*]})" "$v"
echo "ratio ours / libvips: $(awk -v a="$o" -v b="$v" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }') (target <= 1.20)"
echo "our file: $(stat -c %s "$WORK/ours.tif") bytes, sha256 $(sha256sum "$WORK/ours.tif" | cut -c1-16)"
