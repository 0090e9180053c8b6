#!/usr/bin/env bash
# The curves control's application of its four curves in the mixed colour space beside vips
# maplut (one three-band table) on one 6000 x 4000 24-bit picture, and the full-update live
# preview at 25 % zoom (no peer). Usage: bench/curves-vs-vips.sh [path of zl_bench]
#
# zl_bench times the operation alone; vips is timed as whole commands, best of three, so its
# figures include start-up, reading and writing (the "copy" line tells how much).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

noise_picture
vips identity "$WORK/id.v" --bands 3
vips linear "$WORK/id.v" "$WORK/lutf.v" 0.8 20
vips cast "$WORK/lutf.v" "$WORK/lut.v" uchar

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== zl_bench (operation only; /1 one core, /0 every core)"
"$BENCH" --benchmark_filter='BM_Curves_' --benchmark_min_time=1

echo "== vips $(vips --version) (whole command, best of 3)         one core  every core"
run_vips "copy (load and write only)" copy "$WORK/pic.v" "$WORK/out.v"
run_vips "maplut (three-band table)" maplut "$WORK/pic.v" "$WORK/out.v" "$WORK/lut.v"
