#!/usr/bin/env bash
# Opening a photo in the editor, as a user opens one, beside vips decoding the same file, in one
# run: 24- and 100-megapixel JPEG (q90), PNG and TIFF (uncompressed) files scaled up from a camera
# photo of the test data. For each: the best of three of the editor's open to the painted picture
# (zl_bench's BM_Open: the project made, the display painted, the first undo copy on disk),
# alternating with the best of three of `vips avg` (a whole decode, start-up included), their ratio
# against its target, and the open's peak memory above a run that starts the window alone, over the
# picture's RGBA size (width x height x 4) against its target of 2.5.
# Usage: bench/open-vs-vips.sh [path of zl_bench]
# On a loaded machine the figures move; compare within one run.
# No -e: a run of the main-window benchmarks can end with a fault in their teardown after it has
# printed its figures, which count all the same.
set -uo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 not found" >&2; exit 1; }

make_open_pictures
declare -A W=([24]=6000 [100]=12000) H=([24]=4000 [100]=8334)  # the pictures' sizes

# One zl_bench figure in ms.
ours_once() {
  "$BENCH" --benchmark_filter="^$1/real_time\$" --benchmark_min_time=0.1 --benchmark_format=json 2>/dev/null |
    bench_json_ms
}
vips_once() {
  local s t
  s=$(date +%s%N)
  vips avg "$1" >/dev/null 2>&1 || { echo nan; return; }
  t=$(( ($(date +%s%N) - s) / 1000000 ))
  echo "$t"
}
peak_kb() { /usr/bin/time -f %M "$BENCH" --benchmark_filter="$1" 2>&1 >/dev/null | tail -n 1; }

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); vips $(vips --version)"
if [ -x /usr/bin/time ]; then base=$(peak_kb '^BM_OpenNothing'); else base=; fi
printf '%-10s %9s %9s %7s %7s   %s\n' "file" "ours ms" "vips ms" "ratio" "target" "peak over RGBA size (target 2.5)"
names=(JPEG PNG TIFF)
targets=(1.5 2 2)
exts=(jpg png tif)
for mp in 24 100; do
  for fmt in 0 1 2; do
    os=(); vs=()
    for _ in 1 2 3; do
      os+=("$(ours_once "BM_Open/format:$fmt/mp:$mp")")
      vs+=("$(vips_once "$WORK/open-$mp.${exts[$fmt]}")")
    done
    o=$(min "${os[@]}"); v=$(min "${vs[@]}")
    peak="(/usr/bin/time not installed: apt-get install time)"
    if [ -n "$base" ]; then
      p=$(peak_kb "^BM_OpenOnce/format:$fmt/mp:$mp/")
      peak=$(python3 -c "import sys; b,p,w,h=map(int,sys.argv[1:]); print(f'{(p-b)*1024/(w*h*4):.2f} ({(p-b)//1024} MB)')" \
        "$base" "$p" "${W[$mp]}" "${H[$mp]}")
    fi
    printf '%-10s %9s %9s %7s %7s   %s\n' "${names[$fmt]} $mp MP" "$o" "$v" "$(ratio "$o" "$v")" "${targets[$fmt]}" "$peak"
  done
done
