#!/usr/bin/env bash
# Blur (radius 2, 10, 40), unsharp mask, 5 x 5 median, the recursive Gaussian at sigma 120, the
# 3 x 3 filter and 7 x 7 and 15 x 15 convolutions of the processing component on one 6000 x 4000
# 24-bit picture, beside libvips (gaussblur, sharpen, rank 5 5 12, conv) and ImageMagick (-blur,
# -unsharp, -median, -convolve), each on one core and on every core.
# Usage: bench/blur-vs-peers.sh [path of zl_bench]
# zl_bench times the operation alone; vips and ImageMagick are timed as whole commands (their
# "copy" line tells how much of a figure is reading and writing).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; first argument 1 one core, 0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter="${ZL_BENCH_FILTER:-ProcBlur|ProcUnsharp|ProcMedian|RecursiveGauss|ApplyFilter|Convolve}" \
  --benchmark_min_time="${ZL_BENCH_MIN_TIME:-1}"

echo "== vips $(vips --version) (whole command, best of 3)   one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
for s in 2 10 40; do run_vips "gaussblur $s" gaussblur "$WORK/pic.v" "$WORK/out.v" "$s"; done
run_vips "gaussblur 120" gaussblur "$WORK/pic.v" "$WORK/out.v" 120
run_vips "sharpen" sharpen "$WORK/pic.v" "$WORK/out.v"
run_vips "rank 5 5 12 (median)" rank "$WORK/pic.v" "$WORK/out.v" 5 5 12
for n in 3 7 15; do
  { echo "$n $n $(( n * n )) 0"; for _ in $(seq "$n"); do printf '1 %.0s' $(seq "$n"); echo; done; } > "$WORK/k$n.mat"
  run_vips "conv ${n}x$n" conv "$WORK/pic.v" "$WORK/out.v" "$WORK/k$n.mat" --precision integer
done

echo "== ImageMagick $("${IM[@]}" -version | head -1 | cut -d' ' -f3) (whole command, best of 3)   one core  every core"
run_im "copy (load and write only)" "$WORK/pic.ppm" "$WORK/out.ppm"
for s in 2 10; do run_im "blur 0x$s" "$WORK/pic.ppm" -blur "0x$s" "$WORK/out.ppm"; done
run_im "unsharp 0x2" "$WORK/pic.ppm" -unsharp 0x2 "$WORK/out.ppm"
run_im "median 5" "$WORK/pic.ppm" -median 5 "$WORK/out.ppm"
for n in 3 7 15; do
  run_im "convolve ${n}x$n" "$WORK/pic.ppm" -define convolve:scale=! -morphology Convolve "Square:$(( n / 2 ))" "$WORK/out.ppm"
done
