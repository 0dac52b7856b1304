#!/usr/bin/env bash
# Whole-process benchmarks of the tool against its I/O floors and the
# per-value fprintf writer, each pair run alternately; then the
# micro-benchmarks.
#
#   bash bench/run.sh [RUNS]            (default 7 pairs after a warm-up)
#   bash bench/run.sh --smoke BUILD     every program once on tiny inputs,
#                                       from a build configured with
#                                       -DQUARVO_BENCH=ON; nothing is timed
#
# The full run builds the tool three ways (Release, RelWithDebInfo, and a
# plain -O2 as distributions build it) and measures each against the same
# floors, and runs the large binary image once more with transparent huge
# pages turned off for both sides; then quarvo-art's VDP2 cells beside its
# sprites (bench/cells.sh). Needs cmake, g++ and libbenchmark-dev, and about
# 1 GiB in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "${1:-}" = "--smoke" ]; then
  build=$(cd "$2" && pwd)
  b=$build/bench
  cd "$work"
  head -c 3000 /dev/urandom > tiny.raw
  "$b/pairs" 1 "smoke: binary" -- "$build/quarvo" tiny.raw t.bin TRUE BIN -- "$b/floor_bin" tiny.raw t.floor
  "$b/pairs" 1 "smoke: C" -- "$build/quarvo" tiny.raw t.c TRUE C Image -- "$b/floor_c" tiny.raw t.floor Image
  "$b/pairs" 1 "smoke: fprintf" -- "$b/no_thp" "$build/quarvo" tiny.raw t.c TRUE C Image \
    -- "$b/fprintf_c" tiny.raw t.fprintf Image
  cmp t.c t.fprintf
  if [ -x "$build/quarvo-png" ]; then
    "$build/quarvo-preview" t.bin 10 t.png >/dev/null
    "$b/pairs" 1 "smoke: PNG" -- "$build/quarvo-png" t.png tp.bin TRUE BIN -- "$b/decode_png" t.png TRUE
    cmp t.bin tp.bin
  fi
  "$b/quarvo_micro" --benchmark_filter='/215040$' --benchmark_min_time=0.001 >/dev/null
  echo "bench smoke: OK"
  exit 0
fi

runs=${1:-7}
build_tree() { # folder, then cmake arguments
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -DBUILD_TESTING=OFF -DQUARVO_BENCH=ON "$@" >/dev/null
  # At most four jobs: the machine is shared.
  cmake --build "$dir" -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" >/dev/null
}
build_tree "$src/build-bench" -DCMAKE_BUILD_TYPE=Release
build_tree "$src/build-bench-relwithdebinfo" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_tree "$src/build-bench-o2" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O2
b=$src/build-bench/bench

cd "$work"
head -c $((256 << 20)) /dev/urandom > large.raw
head -c 30000000 /dev/urandom > medium.raw
head -c $((320 * 224 * 3)) /dev/urandom > asset.raw

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores;" \
     "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
echo "A / B, medians of $runs pairwise ratios (lower is better for A):"
for tree in build-bench build-bench-relwithdebinfo build-bench-o2; do
  q=$src/$tree/quarvo
  case $tree in
    build-bench) kind=Release ;; build-bench-relwithdebinfo) kind=RelWithDebInfo ;; *) kind=-O2 ;;
  esac
  "$b/pairs" "$runs" "$kind binary 256 MiB / floor" \
    -- "$q" large.raw large.bin TRUE BIN -- "$b/floor_bin" large.raw large.floor
  "$b/pairs" "$runs" "$kind C 30 MB / floor" \
    -- "$q" medium.raw medium.c TRUE C Image -- "$b/floor_c" medium.raw medium.floor Image
done
q=$src/build-bench/quarvo
"$b/pairs" "$runs" "no THP: binary 256 MiB / floor" \
  -- "$b/no_thp" "$q" large.raw large.bin TRUE BIN -- "$b/no_thp" "$b/floor_bin" large.raw large.floor
"$b/pairs" "$runs" "C 30 MB / fprintf writer" \
  -- "$q" medium.raw medium.c TRUE C Image -- "$b/fprintf_c" medium.raw medium.fprintf Image
"$b/pairs" "$((runs * 40))" "binary 320x224 / floor" \
  -- "$q" asset.raw asset.bin TRUE BIN -- "$b/floor_bin" asset.raw asset.floor
"$b/pairs" "$((runs * 40))" "C 320x224 / floor" \
  -- "$q" asset.raw asset.c TRUE C Image -- "$b/floor_c" asset.raw asset.floor Image
cmp -s medium.c medium.fprintf && echo "(the C text of quarvo and of the fprintf writer is the same)"
if [ -x "$src/build-bench/quarvo-png" ]; then
  # A 320x224 sprite as PNG: the asset drawn by quarvo-preview (RGBA, a
  # transparent pixel wherever the random colour is black).
  "$q" asset.raw asset.bin TRUE BIN >/dev/null
  "$src/build-bench/quarvo-preview" asset.bin 320 asset.png >/dev/null
  "$b/pairs" "$((runs * 40))" "PNG 320x224: quarvo-png / decode" \
    -- "$src/build-bench/quarvo-png" asset.png asset-png.bin TRUE BIN -- "$b/decode_png" asset.png TRUE
  "$b/pairs" "$((runs * 40))" "PNG 320x224: quarvo-png / decode, write" \
    -- "$src/build-bench/quarvo-png" asset.png asset-png.bin TRUE BIN \
    -- "$b/decode_png" asset.png TRUE asset-png.floor
  cmp -s asset.bin asset-png.bin && echo "(quarvo-png gives back the words the picture was drawn from)"
fi

# quarvo-art's VDP2 cells beside its sprites, and at 4 times the characters.
if [ -x "$src/build-bench/quarvo-art" ]; then
  echo
  bash "$src/bench/cells.sh" "$runs" "$src/build-bench"
fi

echo
for tree in build-bench build-bench-relwithdebinfo build-bench-o2; do
  echo "micro-benchmarks, $tree:"
  "$src/$tree/bench/quarvo_micro" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E 'median'
done
