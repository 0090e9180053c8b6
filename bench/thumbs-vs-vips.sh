#!/usr/bin/env bash
# The thumbnails browser to the last thumbnail beside vipsthumbnail run over the same files with one
# process per core (xargs -P $(nproc)), at two thumbnail sizes side by side: 100 (the browser's
# default; the JPEG decoder scales 640 x 480 by 1/4) and 180 (the browse window's; by 1/2 only):
#   2,000 JPEGs of 640 x 480, cold (empty thumbnail cache) and warm (every thumbnail cached);
#   200 JPEGs of 12 MP (4000 x 3000), cold; the first page of a warm folder; the peak memory of a
#   browse of 10,000 files (its own process).
# The cold rows alternate ours and vipsthumbnail, ROUNDS times (3 unless set), and keep the best of
# each: on a shared machine the load moves between runs. The load average is printed before and after.
# The folders hold hard links of a few distinct pictures, so they cost little space; the files'
# contents sit in the page cache for both programs alike.
# "output hash" is a hash of our cold thumbnails and their cache records: two builds that print the
# same one made the same outputs.
# ZL_THUMBS_COUNT=N makes a short run (./test.sh): N small files, N / 4 large ones (at least 4),
# 5 N for the memory figure, one round; without it the full figures above.
# Usage: bench/thumbs-vs-vips.sh [path of zl_bench]
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
for t in vips vipsthumbnail xargs python3; do command -v $t >/dev/null || { echo "$t not found" >&2; exit 1; }; done
CORES=$(nproc)
SIZES=(100 180)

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
  # The links in one process: one `ln` per file takes minutes for 12,200 files on a loaded machine.
  python3 - "$dir" "$count" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for k in range(4, count):
    os.link(f"{folder}/p{k % 4:05d}.jpg", f"{folder}/p{k:05d}.jpg")
PY
  rm -f "$WORK"/*.v
}

# vipsthumbnail over a folder at a size, one process per core; one run, in ms.
vips_par() {
  local dir=$1 size=$2 n s
  n=$(find "$dir" -name '*.jpg' | wc -l)
  rm -rf "$WORK/vt" && mkdir -p "$WORK/vt"
  s=$(date +%s%N)
  find "$dir" -name '*.jpg' -print0 |
    xargs -0 -P "$CORES" -n $(( (n + CORES - 1) / CORES )) vipsthumbnail -s "$size" -o "$WORK/vt/%s.jpg"
  echo $(( ($(date +%s%N) - s) / 1000000 ))
}

# Our benchmarks matching a filter, one run, as lines "name ms peak_MB out_hash" (name without the
# "/iterations:1/manual_time" suffix).
ours_run() {
  TMPDIR="$WORK" "$BENCH" --benchmark_filter="$1" --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if "error_occurred" in b:
        continue
    name = b["name"].split("/iterations")[0].replace("BM_ThumbsBrowse/", "")
    print(name, round(b["real_time"]), round(b.get("peak_MB", 0)), int(b.get("out_hash", 0)))'
}

N_SMALL=2000 N_LARGE=200 N_MANY=10000 ROUNDS=${ROUNDS:-3}
if [ -n "${ZL_THUMBS_COUNT:-}" ]; then
  N_SMALL=$(( ZL_THUMBS_COUNT > 4 ? ZL_THUMBS_COUNT : 4 ))
  N_LARGE=$(( N_SMALL / 4 > 4 ? N_SMALL / 4 : 4 ))
  N_MANY=$(( N_SMALL * 5 ))
  ROUNDS=1
fi
make_folder "$WORK/small" "$N_SMALL" 640 480
make_folder "$WORK/large" "$N_LARGE" 4000 3000
make_folder "$WORK/many" "$N_MANY" 640 480
export ZL_BENCH_THUMBS_SMALL="$WORK/small" ZL_BENCH_THUMBS_LARGE="$WORK/large" ZL_BENCH_THUMBS_MANY="$WORK/many"

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
# Cold rows: every round runs ours and vipsthumbnail at each size in turn; the best of the rounds.
: >"$WORK/cold.txt"
for _ in $(seq "$ROUNDS"); do
  for size in "${SIZES[@]}"; do
    for set in Small Large; do
      ours_run "ThumbsBrowse/${set}_Cold/$size/" >>"$WORK/cold.txt"
      dir=$([ $set = Small ] && echo "$WORK/small" || echo "$WORK/large")
      echo "vips_$set/$size $(vips_par "$dir" "$size") 0 0" >>"$WORK/cold.txt"
    done
  done
done
ours_run 'ThumbsBrowse/Small_(Warm|NoCache|FirstPageWarm)/' >"$WORK/once.txt"
for size in "${SIZES[@]}"; do ours_run "ThumbsBrowse/Many_Cold/$size/" >>"$WORK/once.txt"; done
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

best_of() { awk -v n="$1" '$1 == n { if (b == "" || $2 < b) b = $2 } END { print b }' "$WORK/cold.txt"; }
once() { awk -v n="$1" -v f="$2" '$1 == n { print $f; exit }' "$WORK/once.txt"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }
hashes() { awk -v n="$1" '$1 == n { print $4 }' "$WORK/cold.txt" | sort -u | tr '\n' ' '; }

echo "$CORES cores; load average $LOAD_BEFORE before, $LOAD_AFTER after; cold rows best of $ROUNDS, alternating"
printf '%-42s | %-32s | %-32s\n' "" "thumbnails of 100" "thumbnails of 180"
printf '%-42s | %8s %14s %7s | %8s %14s %7s\n' "" "ours ms" "vipsthumb. ms" "ratio" "ours ms" "vipsthumb. ms" "ratio"
cold_row() {  # label, set
  local o100 v100 o180 v180
  o100=$(best_of "$2_Cold/100"); v100=$(best_of "vips_$2/100"); o180=$(best_of "$2_Cold/180"); v180=$(best_of "vips_$2/180")
  printf '%-42s | %8s %14s %7s | %8s %14s %7s\n' "$1" "$o100" "$v100" "$(ratio "$o100" "$v100")" \
    "$o180" "$v180" "$(ratio "$o180" "$v180")"
}
cold_row "$N_SMALL JPEGs 640 x 480, cold (cache filled)" Small
cold_row "$N_LARGE JPEGs of 12 MP, cold" Large
ours_row() {  # label, benchmark, field
  printf '%-42s | %8s %22s | %8s\n' "$1" "$(once "$2/100" "$3")" "" "$(once "$2/180" "$3")"
}
ours_row "$N_SMALL JPEGs 640 x 480, warm (all cached)" Small_Warm 2
ours_row "$N_SMALL JPEGs 640 x 480, cache off" Small_NoCache 2
ours_row "first page (48 thumbs) of the warm folder" Small_FirstPageWarm 2
ours_row "peak memory, $N_MANY files cold (MB)" Many_Cold 3
echo "output hash, small / large (cold, at 100): $(hashes Small_Cold/100)/ $(hashes Large_Cold/100)"
echo "output hash, small / large (cold, at 180): $(hashes Small_Cold/180)/ $(hashes Large_Cold/180)"
echo "(targets: cold ratio <= 1.00 at both sizes, warm < 1500 ms, 12 MP ratio <= 1.00, first page < 100 ms, memory < 300 MB)"
