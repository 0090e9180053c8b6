#!/usr/bin/env bash
# The thumbnails browser to the last thumbnail (thumbnails of 100) beside vipsthumbnail -s 100 run
# over the same files with one process per core (xargs -P $(nproc)), in the same run:
#   2,000 JPEGs of 640 x 480, cold (empty thumbnail cache) and warm (every thumbnail cached);
#   200 JPEGs of 12 MP (4000 x 3000), cold; the first page of a warm folder; the peak memory of a
#   browse of 10,000 files (its own process).
# The folders hold hard links of a few distinct pictures, so they cost little space; the files'
# contents sit in the page cache for both programs alike.
# ZL_THUMBS_COUNT=N makes a short run (./test.sh): N small files, N / 4 large ones (at least 1) and
# 5 N for the memory figure; without it the full figures above.
# Usage: bench/thumbs-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
for t in vips vipsthumbnail xargs; do command -v $t >/dev/null || { echo "$t not found" >&2; exit 1; }; done
CORES=$(nproc)

# Folder, count, width, height: Count JPEGs (Q 90), hard links of 4 distinct noise pictures.
make_folder() {
  local dir=$1 count=$2 w=$3 h=$4 k
  mkdir -p "$dir"
  for k in 0 1 2 3; do
    vips gaussnoise "$WORK/n.v" "$w" "$h" --mean 128 --sigma 60 --seed $((k + 1))
    vips gaussblur "$WORK/n.v" "$WORK/b.v" 2
    vips bandjoin "$WORK/b.v $WORK/n.v $WORK/b.v" "$WORK/n3.v"
    vips cast "$WORK/n3.v" "$WORK/pic.v" uchar
    vips copy "$WORK/pic.v" "$dir/p$(printf %05d $k).jpg[Q=90]"
  done
  for k in $(seq 4 $((count - 1))); do ln "$dir/p$(printf %05d $((k % 4))).jpg" "$dir/p$(printf %05d "$k").jpg"; done
  rm -f "$WORK"/*.v
}

# vipsthumbnail over a folder, one process per core; best of 3, in ms.
vips_par() {
  local dir=$1 n
  n=$(find "$dir" -name '*.jpg' | wc -l)
  rm -rf "$WORK/vt" && mkdir -p "$WORK/vt"
  best sh -c "find '$dir' -name '*.jpg' -print0 | xargs -0 -P $CORES -n $(( (n + CORES - 1) / CORES )) vipsthumbnail -s 100 -o '$WORK/vt/%s.jpg'"
}

N_SMALL=2000 N_LARGE=200 N_MANY=10000
if [ -n "${ZL_THUMBS_COUNT:-}" ]; then
  N_SMALL=$(( ZL_THUMBS_COUNT > 4 ? ZL_THUMBS_COUNT : 4 ))
  N_LARGE=$(( N_SMALL / 4 > 4 ? N_SMALL / 4 : 4 ))
  N_MANY=$(( N_SMALL * 5 ))
fi
make_folder "$WORK/small" "$N_SMALL" 640 480
make_folder "$WORK/large" "$N_LARGE" 4000 3000
make_folder "$WORK/many" "$N_MANY" 640 480

export ZL_BENCH_THUMBS_SMALL="$WORK/small" ZL_BENCH_THUMBS_LARGE="$WORK/large" ZL_BENCH_THUMBS_MANY="$WORK/many"
TMPDIR="$WORK" "$BENCH" --benchmark_filter='ThumbsBrowse/(Small|Large)' --benchmark_counters_tabular=true \
  --benchmark_format=csv 2>/dev/null >"$WORK/ours.csv"
TMPDIR="$WORK" "$BENCH" --benchmark_filter='ThumbsBrowse/Many' --benchmark_format=csv 2>/dev/null >>"$WORK/ours.csv"
ours() { grep "BM_ThumbsBrowse/$1/" "$WORK/ours.csv" | cut -d, -f3 | cut -d. -f1; }
peak() { local line; line=$(grep "BM_ThumbsBrowse/$1/" "$WORK/ours.csv"); echo "$line" | awk -F, '{print $(NF-1)}' | cut -d. -f1; }

VS=$(vips_par "$WORK/small")
VL=$(vips_par "$WORK/large")
printf '%-44s %9s %18s %7s\n' "$CORES cores, thumbnails of 100" "ours ms" "vipsthumbnail ms" "ratio"
row() { printf '%-44s %9s %18s %7s\n' "$1" "$2" "$3" "$(awk -v a="$2" -v b="$3" 'BEGIN{printf "%.2f", a/b}')"; }
row "$N_SMALL JPEGs 640 x 480, cold (cache filled)" "$(ours Small_Cold)" "$VS"
row "$N_SMALL JPEGs 640 x 480, warm (all cached)" "$(ours Small_Warm)" "$VS"
row "$N_SMALL JPEGs 640 x 480, cache off" "$(ours Small_NoCache)" "$VS"
row "$N_LARGE JPEGs of 12 MP, cold" "$(ours Large_Cold)" "$VL"
printf '%-44s %9s\n' "first page (48 thumbs) of the warm folder" "$(ours Small_FirstPageWarm)"
printf '%-44s %9s\n' "peak memory, $N_MANY files cold (MB)" "$(peak Many_Cold)"
echo "(targets: cold ratio <= 1.00, warm < 1500 ms, 12 MP ratio <= 1.00, first page < 100 ms, memory < 300 MB)"
