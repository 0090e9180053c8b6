#!/usr/bin/env bash
# The editor's own paths beside libvips on one 6000 x 4000 JPEG (q90), in one run, alternating
# ours and vips for each operation, on one thread and on all threads; prints the best of three of
# each and the ratio ours / vips (below 1: we are faster), plus the editor's open, save and resize
# against the front end and the processing component alone; then the processing median and blur
# beside vips rank and gaussblur, TIFF reading and writing beside libvips' own (through its C API),
# the editor's turns beside the processing ones, the composition of ten layers and the one-click
# corrections (ours alone, on one core and on every core).
# Usage: bench/editor-vs-vips.sh [path of zl_bench]
#
# zl_bench times the operation alone (picture in memory, buffers touched beforehand; open and save
# include reading and writing the file). vips is timed as a whole command on files in its own
# format (.v, mapped), so its figures include start-up and writing the result: the "copy" line
# says how much that is. On a loaded machine the figures move; compare within one run.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/peers-common.sh
command -v vips >/dev/null || { echo "vips not found: apt-get install libvips-tools" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 not found" >&2; exit 1; }

noise_picture
vips jpegsave "$WORK/pic.v" "$WORK/pic.jpg" --Q 90
printf '3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n' > "$WORK/sharpen.mat"
export ZL_BENCH_JPEG="$WORK/pic.jpg" ZL_BENCH_PICTURE="$WORK/pic.ppm" ZL_BENCH_OUT="$WORK"

# One zl_bench figure in ms: the benchmark's name and argument (1 one core, 0 every core); a "%"
# in the name stands for the argument where more arguments follow it (BM_ProcBlur/%/10).
ours_once() {
  local name="$1/$2"
  [[ $1 == *%* ]] && name=${1//%/$2}
  # Names carry a "/real_time" suffix.
  "$BENCH" --benchmark_filter="^$name(/|\$)" --benchmark_min_time=0.2 ${WARM:+--benchmark_min_warmup_time=$WARM} \
    --benchmark_format=json 2>/dev/null |
    bench_json_ms
}
# One vips figure in ms, whole command; first argument the thread count (0: all).
vips_once() {
  local threads=$1; shift
  local s t
  s=$(date +%s%N)
  if [ "$threads" = 1 ]; then VIPS_CONCURRENCY=1 vips "$@" >/dev/null 2>&1; else vips "$@" >/dev/null 2>&1; fi
  t=$(( ($(date +%s%N) - s) / 1000000 ))
  echo "$t"
}

# Alternates: ours, vips, ours, vips, ours, vips; prints one line per thread setting.
compare() {  # label, benchmark name, then the vips arguments
  local label=$1 bm=$2; shift 2
  local arg threads o v os vs
  for arg in 1 0; do
    threads=$([ "$arg" = 1 ] && echo 1 || echo 0)
    os=(); vs=()
    for _ in 1 2 3; do
      os+=("$(ours_once "$bm" "$arg")")
      vs+=("$(vips_once "$threads" "$@")")
    done
    o=$(min "${os[@]}"); v=$(min "${vs[@]}")
    printf '%-22s %-8s %7s ms %7s ms   %s\n' "$label" "$([ "$arg" = 1 ] && echo 1 thread || echo all)" "$o" "$v" "$(ratio "$o" "$v")"
  done
}
# Ours against ours: the editor's path and the component it should cost no more than.
inner() {  # label, editor benchmark, component benchmark
  local arg a b
  for arg in 1 0; do
    a=$(min "$(ours_once "$2" "$arg")" "$(ours_once "$2" "$arg")")
    b=$(min "$(ours_once "$3" "$arg")" "$(ours_once "$3" "$arg")")
    printf '%-22s %-8s %7s ms %7s ms   %s\n' "$1" "$([ "$arg" = 1 ] && echo 1 thread || echo all)" "$a" "$b" "$(ratio "$a" "$b")"
  done
}

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); vips $(vips --version)"
echo "== ours beside vips (best of 3, alternating)   ours       vips      ours/vips"
printf '%-22s %-8s %7s    %7s ms\n' "vips copy (baseline)" "1 thread" "" "$(min "$(vips_once 1 copy "$WORK/pic.v" "$WORK/out.v")" "$(vips_once 1 copy "$WORK/pic.v" "$WORK/out.v")")"
compare "open JPEG"             BM_Ed_OpenEditor     copy "$WORK/pic.jpg" "$WORK/out.v"
compare "save JPEG q90"         BM_Ed_SaveJpegEditor jpegsave "$WORK/pic.v" "$WORK/out.jpg" --Q 90
compare "resize 32 % lanczos3"  BM_Ed_ResizeEditor   resize "$WORK/pic.v" "$WORK/out.v" 0.32 --kernel lanczos3
compare "rotate 7 bilinear"     BM_Ed_RotateEditor7  rotate "$WORK/pic.v" "$WORK/out.v" 7
compare "rotate 7 (processing)" BM_RotateInterp7Bilinear rotate "$WORK/pic.v" "$WORK/out.v" 7
compare "RGB to Lab"            BM_Ed_Lab            colourspace "$WORK/pic.v" "$WORK/out.v" lab
compare "sharpen 3 x 3"         BM_Ed_Sharpen        conv "$WORK/pic.v" "$WORK/out.v" "$WORK/sharpen.mat" --precision integer
compare "blur sigma 8.66"       BM_Ed_Blur           gaussblur "$WORK/pic.v" "$WORK/out.v" 8.66
# The processing component's blur of radius r is a Gaussian of sigma r.
compare "median 5 x 5"          BM_ProcMedian5       rank "$WORK/pic.v" "$WORK/out.v" 5 5 12
compare "proc. blur r 2"        BM_ProcBlur/%/2      gaussblur "$WORK/pic.v" "$WORK/out.v" 2
compare "proc. blur r 10"       BM_ProcBlur/%/10     gaussblur "$WORK/pic.v" "$WORK/out.v" 10
# TIFF files: ours opened through the front end and, on the "codec" lines, by the TIFF reader alone
# from a plain file stream; saved as the front end saves but without its closing sync to the disk
# (libvips does none). libvips through its C API in one process (operation cache off, so each run
# reads the file again), on the same files libvips wrote. Both read into a picture whose memory was
# touched before (a first touch costs more than the decoding on a loaded machine); both write the
# picture from memory.
vips copy "$WORK/pic.v" "$WORK/none.tif"
vips copy "$WORK/pic.v" "$WORK/lzw.tif[compression=lzw,predictor=horizontal]"
export ZL_BENCH_TIFF_NONE="$WORK/none.tif" ZL_BENCH_TIFF_LZW="$WORK/lzw.tif"
tiff_compare() {  # label, benchmark name with its argument, then the vips_api_once arguments
  local label=$1 bm=$2; shift 2
  local threads o v os vs
  for threads in 1 0; do
    os=(); vs=()
    for _ in 1 2 3; do
      os+=("$(ours_once "${bm%/*}" "${bm##*/}")")
      vs+=("$(vips_api_once "$threads" "$@")")
    done
    o=$(min "${os[@]}"); v=$(min "${vs[@]}")
    printf '%-22s %-8s %7s ms %7s ms   %s\n' "$label" "$([ "$threads" = 1 ] && echo "1 thread" || echo "all")" "$o" "$v" "$(ratio "$o" "$v")"
  done
}
echo "== TIFF 6000 x 4000 RGB: ours (one thread) beside libvips' C API   ours       vips      ours/vips"
tiff_compare "TIFF read uncompr."  BM_TiffRead/0  read "$WORK/none.tif"
tiff_compare "  codec alone"       BM_TiffReadCodec/0 read "$WORK/none.tif"
tiff_compare "TIFF read LZW+pred." BM_TiffRead/1  read "$WORK/lzw.tif"
tiff_compare "  codec alone"       BM_TiffReadCodec/1 read "$WORK/lzw.tif"
tiff_compare "TIFF write uncompr." BM_TiffWrite/0 write "$WORK/out.tif"
tiff_compare "TIFF write LZW+pred." BM_TiffWrite/1 write "$WORK/out.tif[compression=lzw,predictor=horizontal]"
echo "== the editor's path beside the component alone    editor   component  ratio"
inner "open (front end)"   BM_Ed_OpenEditor     BM_Ed_OpenFrontEnd
inner "save (front end)"   BM_Ed_SaveJpegEditor BM_Ed_SaveJpegFrontEnd
inner "resize (processing)" BM_Ed_ResizeEditor  BM_Ed_ResizeProcessing
inner "rotate 90"          BM_Ed_RotateEditor90 BM_Rotate90
inner "rotate 7 bilinear"  BM_Ed_RotateEditor7  BM_RotateInterp7Bilinear
# And warm (buffers touched by WARM seconds of runs first): cold, a few runs pay mostly for the
# first touch of the grown picture, which swings from run to run.
WARM=0.3 inner "rotate 7 (warm)"      BM_Ed_RotateEditor7 BM_RotateInterp7Bilinear
echo "== ours alone (ms)                          1 thread   all"
alone() {  # label, benchmark name
  printf '%-34s %7s    %7s\n' "$1" "$(min "$(ours_once "$2" 1)" "$(ours_once "$2" 1)")" \
    "$(min "$(ours_once "$2" 0)" "$(ours_once "$2" 0)" "$(ours_once "$2" 0)")"
}
alone "compose 10 layers 3840 x 2160" BM_ComposeTenLayers
alone "noise removal Normal"          BM_OC_RemoveNoiseNormal
alone "clarify subtle"                BM_OC_ClarifySubtle
alone "quick fix"                     BM_OC_QuickFixAuto
echo "== heap: glibc's defaults beside the program's setting (App_Memory.h), all threads   defaults  setting  ratio"
for bm in BM_Ed_OpenEditor BM_Ed_SaveJpegEditor BM_Ed_RotateEditor90 BM_Ed_Blur BM_ProcMedian5 BM_ComposeTenLayers \
          BM_OC_QuickFixAuto BM_OC_ClarifySubtle BM_OC_RemoveNoiseNormal; do
  d=$(ZL_BENCH_SYSTEM_HEAP=1 ours_once "$bm" 0)
  t=$(ours_once "$bm" 0)
  printf '%-34s %7s ms %7s ms   %s\n' "$bm" "$d" "$t" "$(ratio "$t" "$d")"
done
echo "== peak memory of open + blur + save (frames of $(( 6000 * 4000 * 3 / 1000000 )) MB above a run that does nothing)"
if [ -x /usr/bin/time ]; then
  for heap in 1 0; do
    base=$(ZL_BENCH_SYSTEM_HEAP=$heap /usr/bin/time -f %M "$BENCH" --benchmark_filter=NOTHING 2>&1 >/dev/null | tail -n 1)
    peak=$(ZL_BENCH_SYSTEM_HEAP=$heap /usr/bin/time -f %M "$BENCH" --benchmark_filter='^BM_Ed_OpenBlurSave/0(/|$)' 2>&1 >/dev/null | tail -n 1)
    python3 -c "import sys; h,b,p=sys.argv[1],*map(int,sys.argv[2:]); print(f'{h}: empty {b//1024} MB, open+blur+save {p//1024} MB: {(p-b)*1024/(6000*4000*3):.2f} frames')" \
      "$([ $heap = 1 ] && echo "glibc defaults" || echo "the program's heap")" "$base" "$peak"
  done
else
  echo "(/usr/bin/time not installed: apt-get install time)"
fi
