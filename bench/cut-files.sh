#!/usr/bin/env bash
# Times every reader on a file whose data end long before its picture (zl_bench's BM_OpenCutFile):
# makes the cut files with tests/imaging/codecs/cut_pictures.py --big (Pillow, ImageMagick,
# libtiff's tiffcp and pydicom; a few minutes, the one-bit pictures being 16000 x 16000) in a
# scratch folder, or takes them from ZL_BENCH_CUT_DIR when it is set, and runs the benchmark.
# Usage: bench/cut-files.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH=${1:-build/release/bench/zl_bench}
if [ -z "${ZL_BENCH_CUT_DIR:-}" ]; then
  ZL_BENCH_CUT_DIR=$(mktemp -d)
  trap 'rm -rf "$ZL_BENCH_CUT_DIR"' EXIT
  /usr/bin/python3 tests/imaging/codecs/cut_pictures.py "$ZL_BENCH_CUT_DIR" --big
fi
export ZL_BENCH_CUT_DIR
QT_QPA_PLATFORM=offscreen "$BENCH" --benchmark_filter=BM_OpenCutFile
