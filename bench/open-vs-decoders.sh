#!/usr/bin/env bash
# Opening a photo in the editor, as File > Open opens one (the project made, the display painted,
# the Layers window's icon made), beside the bare decode of the same file in the same run:
# libjpeg-turbo for JPEG, libpng for PNG and the program's own TIFF reader for uncompressed TIFF,
# each into a whole picture in memory (zl_bench's BM_OpenVsDecode, best of five of each). The
# 24- and 100-megapixel files are scaled up from a camera photo of the test data, as
# bench/open-vs-vips.sh makes them. Target: the open within 1.2 times the decode.
# Usage: bench/open-vs-decoders.sh [path of zl_bench]
# No -e: a run of the main-window benchmarks can end with a fault in their teardown after it has
# printed its figures, which count all the same.
set -uo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }

make_open_pictures

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$BENCH" --benchmark_filter='^BM_OpenVsDecode/' --benchmark_counters_tabular=true 2>/dev/null
