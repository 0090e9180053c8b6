#!/usr/bin/env bash
# The filters whose speed targets are set against libvips, ours and vips alternating, best of
# ZL_ROUNDS (3) rounds, on one core and on every core, on one 6000 x 4000 24-bit picture:
#   ApplyFilter 3 x 3 and Convolve 7 x 7 (vips conv), the effects library's convolution3x3
#   (vips conv) and fastsmoothresize to 1920 x 1280 (vips resize --kernel linear), the editor's
#   unsharp mask (vips sharpen --sigma 2), the library Gaussian at sigma 2 and 10 (vips gaussblur,
#   its default integer precision), the median of 3, 5 and 9 (vips rank), and the editor's resize
#   (Lanczos 3 to 32 %) beside the processing component's resize and vips resize.
# Usage: bench/speed-vs-vips.sh [path of zl_bench]
#
# Ours: zl_bench's time for the operation on a picture already in memory. vips: the time its
# --vips-progress reports for the output ("done in"): the whole evaluation with the input mapped
# from a .v file and the output written to a .v file, both in /dev/shm when it is writable, so
# that disk and start-up stay out; the "copy" line is that writing alone.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -w /dev/shm ] && export TMPDIR=/dev/shm
source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }
ROUNDS=${ZL_ROUNDS:-3}

noise_picture
vips copy "$WORK/pic.v" "$WORK/pic.jpg[Q=90]"
vips copy "$WORK/pic.v" "$WORK/srgb.v" --interpretation srgb  # sharpen works in LabS, from sRGB only
printf '3 3 16 0\n1 2 1\n2 4 2\n1 2 1\n' > "$WORK/blur3.mat"
printf '3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n' > "$WORK/sharp3.mat"
{ echo "7 7 49 0"; for _ in 1 2 3 4 5 6 7; do echo "1 1 1 1 1 1 1"; done; } > "$WORK/box7.mat"

ours() {  # benchmark name (with its core argument): real time in ms
  ZL_BENCH_PICTURE="$WORK/pic.ppm" ZL_BENCH_JPEG="$WORK/pic.jpg" ZL_BENCH_OUT="$WORK" \
    "$BENCH" --benchmark_filter="^$1(/real_time)?\$" --benchmark_min_time="${ZL_BENCH_MIN_TIME:-0.01}" --benchmark_format=csv \
    2>/dev/null | awk -F, -v n="\"$1\"" -v r="\"$1/real_time\"" '$1 == n || $1 == r { printf "%d", $3 + 0.5 }'
}
theirs() {  # cores (1 or 0 for all), vips arguments: "done in" of the output in ms
  local c=$1; shift
  { if [ "$c" = 1 ]; then VIPS_CONCURRENCY=1 vips "$@" --vips-progress; else vips "$@" --vips-progress; fi; } 2>&1 |
    tr '\r' '\n' | grep -o 'out.v: done in [0-9.]*' | tail -1 | awk '{ printf "%d", $4 * 1000 + 0.5 }'
}
min() { if [ -z "$2" ] || { [ -n "$1" ] && (( $1 < $2 )); }; then echo "$1"; else echo "$2"; fi; }

# label, our benchmark (its core argument written as @), vips arguments (output out.v)
row() {
  local label=$1 bm=$2; shift 2
  local o1="" o0="" v1="" v0=""
  for _ in $(seq "$ROUNDS"); do
    o1=$(min "$(ours "${bm//@/1}")" "$o1"); v1=$(min "$(theirs 1 "$@")" "$v1")
    o0=$(min "$(ours "${bm//@/0}")" "$o0"); v0=$(min "$(theirs 0 "$@")" "$v0")
  done
  awk -v l="$label" -v a="$o1" -v b="$v1" -v c="$o0" -v d="$v0" 'BEGIN {
    printf "%-30s %7s %7s %6.2f   %7s %7s %6.2f\n", l, a, b, (b > 0 ? a / b : 0), c, d, (d > 0 ? c / d : 0) }'
}

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); vips $(vips --version)"
printf '%-30s %7s %7s %6s   %7s %7s %6s\n' "(ms, best of $ROUNDS)" "ours/1" "vips/1" "ratio" "ours/all" "vips/all" "ratio"
printf '%-30s %7s %7s %6s   %7s %7s\n' "vips copy (writing only)" "" "$(theirs 1 copy "$WORK/pic.v" "$WORK/out.v")" "" "" "$(theirs 0 copy "$WORK/pic.v" "$WORK/out.v")"
row "ApplyFilter 3x3 / conv int" "BM_ApplyFilter3x3/@" conv "$WORK/pic.v" "$WORK/out.v" "$WORK/blur3.mat" --precision integer
row "Convolve 7x7 / conv float" "BM_Convolve/@/7" conv "$WORK/pic.v" "$WORK/out.v" "$WORK/box7.mat"
row "Convolve 7x7 / conv int" "BM_Convolve/@/7" conv "$WORK/pic.v" "$WORK/out.v" "$WORK/box7.mat" --precision integer
row "convolution3x3 / conv int" "BM_Pix_Convolution3x3/@" conv "$WORK/pic.v" "$WORK/out.v" "$WORK/sharp3.mat" --precision integer
row "fastsmoothresize / linear" "BM_Pix_FastSmoothResize/@" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel linear
row "_UnsharpMask r2 / sharpen" "BM_OC_UnsharpMask/@" sharpen "$WORK/srgb.v" "$WORK/out.v" --sigma 2
row "Gaussian 2 / gaussblur 2" "BM_FLT_Gaussian/2/@" gaussblur "$WORK/pic.v" "$WORK/out.v" 2
row "Gaussian 10 / gaussblur 10" "BM_FLT_Gaussian/10/@" gaussblur "$WORK/pic.v" "$WORK/out.v" 10
row "median 3 / rank 3 3 4" "BM_FLT_Median/3/@" rank "$WORK/pic.v" "$WORK/out.v" 3 3 4
row "median 5 / rank 5 5 12" "BM_FLT_Median/5/@" rank "$WORK/pic.v" "$WORK/out.v" 5 5 12
row "median 9 / rank 9 9 40" "BM_FLT_Median/9/@" rank "$WORK/pic.v" "$WORK/out.v" 9 9 40
row "editor resize / lanczos3" "BM_Ed_ResizeEditor/@" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel lanczos3
row "processing resize / lanczos3" "BM_Ed_ResizeProcessing/@" resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel lanczos3
