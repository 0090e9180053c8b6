#!/usr/bin/env bash
# The filters dialog's "Gaussian Blur" (10006) at radius 10 on one 6000 x 4000 24-bit picture: a
# fitted preview pass, an "Apply" through the pipeline, the pipeline alone and the blur alone,
# beside vips gaussblur at sigma 10, each on one core and on every core.
# Usage: bench/filters-dialog-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; argument 1 one core, 0 every core)"
ZL_BENCH_PICTURE="$WORK/pic.ppm" "$BENCH" --benchmark_filter="${ZL_BENCH_FILTER:-Filters}" \
  --benchmark_min_time="${ZL_BENCH_MIN_TIME:-1}"

echo "== vips $(vips --version) (whole command, best of 3)   one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "gaussblur 10" gaussblur "$WORK/pic.v" "$WORK/out.v" 10
