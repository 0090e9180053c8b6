# Shared by the scripts that set zl_bench beside outside programs; sourced from the top folder.
# Sets BENCH (the first argument, or a release zl_bench built on demand) and WORK (a scratch folder
# removed on exit), and defines best, run_vips, run_im, noise_picture, vips_api_once, and
# bench_json_ms, min and ratio for reading figures and setting them side by side.

BENCH=${1:-build/release/bench/zl_bench}
if [ ! -x "$BENCH" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZL_BUILD_TESTS=OFF -DZL_BUILD_BENCH=ON >/dev/null
  cmake --build build/release --target zl_bench
  BENCH=build/release/bench/zl_bench
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

best() {  # best wall time of three runs of the command, in ms
  local best=999999 t s
  for _ in 1 2 3; do
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t=$(( ($(date +%s%N) - s) / 1000000 ))
    (( t < best )) && best=$t
  done
  echo "$best"
}

# The 6000 x 4000 24-bit test picture as $WORK/pic.v and $WORK/pic.ppm: three smoothed noise bands
# of different seeds, so that it has colours and edges.
noise_picture() {
  local band
  for band in 1 2 3; do
    vips gaussnoise "$WORK/n$band.v" 6000 4000 --mean 128 --sigma 80 --seed "$band"
    vips gaussblur "$WORK/n$band.v" "$WORK/s$band.v" 2
  done
  vips bandjoin "$WORK/s1.v $WORK/s2.v $WORK/s3.v" "$WORK/rgb.v"
  vips cast "$WORK/rgb.v" "$WORK/pic.v" uchar
  vips copy "$WORK/pic.v" "$WORK/pic.ppm"
}

# One line of figures: the best of three wall times of a vips command on one core and on every core.
run_vips() {  # label, then the vips arguments
  local label=$1; shift
  printf '%-34s %6s ms  %6s ms\n' "$label" "$(VIPS_CONCURRENCY=1 best vips "$@")" "$(best vips "$@")"
}

# The same for ImageMagick; IM holds its command (ImageMagick 7 is "magick"; Debian 12 ships 6,
# whose real binary is convert-im6.q16).
if command -v magick >/dev/null; then IM=(magick); elif command -v convert-im6.q16 >/dev/null; then IM=(convert-im6.q16); else IM=(convert); fi
run_im() {  # label, then the ImageMagick arguments
  local label=$1; shift
  printf '%-34s %6s ms  %6s ms\n' "$label" "$(MAGICK_THREAD_LIMIT=1 best "${IM[@]}" "$@")" "$(best "${IM[@]}" "$@")"
}

# One libvips figure in ms, the best of six runs in one process (operation cache off, so each run
# reads the file again): thread count (1, or 0: all), "read" and a file (into memory touched
# before), or "write" and a file name with its options (of $WORK/pic.v, held in memory).
vips_api_once() {
  python3 - "$@" "$WORK/pic.v" <<'PY' 2>/dev/null || echo nan
import ctypes, sys, time
threads, op, path, source = int(sys.argv[1]), sys.argv[2], sys.argv[3].encode(), sys.argv[4].encode()
v = ctypes.CDLL("libvips.so.42")
gobj = ctypes.CDLL("libgobject-2.0.so.0")
if v.vips_init(b"zl-bench") != 0:
    raise SystemExit(1)
v.vips_cache_set_max(0)
if threads == 1:
    v.vips_concurrency_set(1)
v.vips_image_new_from_file.restype = ctypes.c_void_p
v.vips_image_new_from_file.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
v.vips_image_copy_memory.restype = ctypes.c_void_p
v.vips_image_copy_memory.argtypes = [ctypes.c_void_p]
v.vips_image_new_from_memory.restype = ctypes.c_void_p
v.vips_image_new_from_memory.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
v.vips_image_write.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
for f in ("vips_image_get_width", "vips_image_get_height", "vips_image_get_bands"):
    getattr(v, f).argtypes = [ctypes.c_void_p]
v.vips_image_write_to_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
gobj.g_object_unref.argtypes = [ctypes.c_void_p]
if op == "write":
    opened = v.vips_image_new_from_file(source, b"access", 1, None)
    picture = v.vips_image_copy_memory(opened)
    gobj.g_object_unref(opened)
else:
    # 8-bit samples into memory touched beforehand (ctypes clears it).
    image = v.vips_image_new_from_file(path, b"access", 1, None)
    w, h, bands = v.vips_image_get_width(image), v.vips_image_get_height(image), v.vips_image_get_bands(image)
    gobj.g_object_unref(image)
    into = ctypes.create_string_buffer(w * h * bands)
best = None
for _ in range(6):
    t = time.perf_counter()
    if op == "read":
        image = v.vips_image_new_from_file(path, b"access", 1, None)
        dest = v.vips_image_new_from_memory(into, len(into), w, h, bands, 0)
        ok = v.vips_image_write(image, dest) == 0
        gobj.g_object_unref(dest)
        gobj.g_object_unref(image)
    else:
        ok = v.vips_image_write_to_file(picture, path, None) == 0
    ms = (time.perf_counter() - t) * 1000
    if not ok:
        raise SystemExit(1)
    best = ms if best is None else min(best, ms)
print(round(best))
PY
}

# The first figure of zl_bench's JSON output on stdin, in whole ms; nan when it failed.
bench_json_ms() {
  python3 -c '
import json, sys
try:
    b = json.load(sys.stdin)["benchmarks"]
    print(round(b[0]["real_time"]) if b and "error_occurred" not in b[0] else "nan")
except Exception:
    print("nan")'
}
# The smallest of the figures that are not nan (nan when all are).
min() { local m=$1; shift; for v in "$@"; do [ "$v" != nan ] && { [ "$m" = nan ] || (( v < m )); } && m=$v; done; echo "$m"; }
# a / b to two places; "-" when either is nan or b is 0.
ratio() { python3 -c "import sys; a,b=sys.argv[1:]; print('-' if 'nan' in (a,b) or float(b)==0 else f'{float(a)/float(b):.2f}')" "$1" "$2"; }
# The 24 and 100 MP JPEG, PNG and TIFF pictures the open benchmarks read (open-MP.EXT in $WORK),
# made with vips from a camera photo ($ZL_OPEN_PHOTO or the test pictures' iPhone HDR one).
make_open_pictures() {
  local photo=${ZL_OPEN_PHOTO:-../shared/testdata/exif-samples/jpg/hdr/iphone_hdr_NO.jpg} mp
  [ -f "$photo" ] || photo=/work/shared/testdata/exif-samples/jpg/hdr/iphone_hdr_NO.jpg
  local -A w=([24]=6000 [100]=12000) h=([24]=4000 [100]=8334)
  for mp in 24 100; do
    vips thumbnail "$photo" "$WORK/big.v" "${w[$mp]}" --height "${h[$mp]}" --size force
    vips jpegsave "$WORK/big.v" "$WORK/open-$mp.jpg" --Q 90
    vips pngsave "$WORK/big.v" "$WORK/open-$mp.png"
    vips tiffsave "$WORK/big.v" "$WORK/open-$mp.tif"
    rm -f "$WORK/big.v"
  done
  export ZL_BENCH_OPEN_DIR="$WORK"
}
