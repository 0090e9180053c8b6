#!/usr/bin/env bash
# The corrections dialog's "Brightness / Contrast" (brightness 40, levels contrast 40) on one
# 6000 x 4000 24-bit picture: a fitted preview pass, an "Apply" through the pipeline and the
# correction step alone, beside ImageMagick's -brightness-contrast on the same picture, each on one
# core and on every core.
# Usage: bench/corrections-vs-peers.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; argument 1 one core, 0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter="${ZL_BENCH_FILTER:-Corrections}" \
  --benchmark_min_time="${ZL_BENCH_MIN_TIME:-1}"

echo "== ${IM[0]} (whole command, best of 3)   one core  every core"
run_im "copy (load and write only)" "$WORK/pic.ppm" "$WORK/out.ppm"
run_im "-brightness-contrast 16x16" "$WORK/pic.ppm" -brightness-contrast 16x16 "$WORK/out.ppm"
