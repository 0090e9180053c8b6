# Shared by the scripts that set zl_bench beside outside programs; sourced from the top folder.
# Sets BENCH (the first argument, or a release zl_bench built on demand) and WORK (a scratch folder
# removed on exit), and defines best, run_vips, run_im and noise_picture.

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
