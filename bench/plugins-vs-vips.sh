#!/usr/bin/env bash
# "Invert" through the plug-in host on 6000 x 4000 (zl_bench: the picture copied to shared memory,
# the plug-in run in the runner process, the result copied back) beside vips invert on a picture of
# the same size.
# Usage: bench/plugins-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

vips gaussnoise "$WORK/n.v" 6000 4000 --mean 128 --sigma 60
vips bandjoin "$WORK/n.v $WORK/n.v $WORK/n.v" "$WORK/n3.v"
vips cast "$WORK/n3.v" "$WORK/pic.v" uchar

echo "== zl_bench"
"$BENCH" --benchmark_filter='PluginHost' --benchmark_min_time=1

echo "== vips $(vips --version) (wall time, best of 3, including writing the result)"
echo "invert:                     $(best vips invert "$WORK/pic.v" "$WORK/out.v") ms"
echo "copy (load and write only): $(best vips copy "$WORK/pic.v" "$WORK/out.v") ms"
