#!/usr/bin/env bash
# Times the test build (./test.sh --build-only: the sanitizer build with the fuzz targets) as CI meets
# it: cold from a fresh clone with an empty compiler cache, warm from a second fresh clone in another
# folder (CI's case: the cache was filled by a clone elsewhere), and a rebuild with no change. Each
# line gives wall time, CPU time (user + system, which the machine's other load barely changes),
# the cores used and the compiler cache's hits.
#
# Usage: scripts/build-times.sh [--cores LIST] [--keep] [--cache DIR]
#   --cores 0,1   run the builds on those cores only (taskset), e.g. the two cores of a small machine
#   --keep        keep the clones and the cache (printed at the end)
#   --cache DIR   start from the cache a kept run left in DIR: no cold build, only warm and no-change
# ZL_CMAKE_ARGS is passed on to the builds' configuration (e.g. -DZL_USE_LLD=OFF to compare).
set -euo pipefail
cd "$(dirname "$0")/.."
SRC="$(pwd)"

CORES=""
KEEP=0
CACHE=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) CORES="$2"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    --cache) CACHE="$2"; shift 2 ;;
    *) echo "usage: $0 [--cores LIST] [--keep] [--cache DIR]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh

WORK="$(mktemp -d "${TMPDIR:-/tmp}/zl-build-times-XXXXXX")"
# A cache of the measurement's own, so the figures do not depend on what the user's cache holds.
export CCACHE_DIR="$WORK/ccache"
if [ -n "$CACHE" ]; then
  cp -a "$CACHE" "$CCACHE_DIR"
else
  mkdir -p "$CCACHE_DIR"
fi
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

RUN=()
[ -n "$CORES" ] && RUN=(taskset -c "$CORES")

measure() {  # label folder
  local label="$1" dir="$2" log="$WORK/$1.log"
  ccache -z >/dev/null
  # CPU time of every process the build ran: this shell's children's ticks, added once waited for.
  local ticks t0 t1 c0 c1 cpu
  ticks=$(getconf CLK_TCK)
  c0=$(awk '{print $16+$17}' /proc/$$/stat)
  t0=$(date +%s.%N)
  ( cd "$dir" && "${RUN[@]}" ./test.sh --build-only ) >"$log" 2>&1 || {
    tail -40 "$log"; echo "build-times: $label failed (log $log)"; exit 1; }
  t1=$(date +%s.%N)
  c1=$(awk '{print $16+$17}' /proc/$$/stat)
  cpu=$(awk -v a="$c0" -v b="$c1" -v t="$ticks" 'BEGIN{print (b - a) / t}')
  local stats hits misses
  stats=$(ccache --print-stats)
  hits=$(awk -F'\t' '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{s+=$2} END{print s+0}' <<<"$stats")
  misses=$(awk -F'\t' '$1=="cache_miss"{s+=$2} END{print s+0}' <<<"$stats")
  local cores; cores=$("${RUN[@]}" nproc)
  printf '%-10s wall %7.1f s   cpu %8.1f s   cores %s   ccache hits %s / %s (%s%%)\n' \
    "$label" "$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b - a}')" "$cpu" "$cores" "$hits" "$((hits + misses))" \
    "$(( (hits + misses) > 0 ? 100 * hits / (hits + misses) : 0 ))"
}

git clone -q "$SRC" "$WORK/clone-a"
git clone -q "$SRC" "$WORK/clone-b"
# Uncommitted changes of the checkout are measured too.
if ! git diff --quiet HEAD; then
  git diff HEAD | (cd "$WORK/clone-a" && git apply)
  git diff HEAD | (cd "$WORK/clone-b" && git apply)
fi

echo "build-times: $(nproc) cores on this machine; load $(cut -d' ' -f1-3 /proc/loadavg)"
[ -z "$CACHE" ] && measure cold "$WORK/clone-a"
measure warm "$WORK/clone-b"
measure no-change "$WORK/clone-b"
echo "build-times: cache $(ccache --print-stats | awk -F'\t' '$1=="cache_size_kibibyte"{printf "%.0f MiB", $2/1024}')"
[ "$KEEP" = 1 ] && echo "build-times: kept $WORK (cache: $WORK/ccache)"
exit 0
