#!/usr/bin/env bash
# Whole-process benchmark of the Release tool against its I/O floors and the
# per-value fprintf writer, each pair run alternately; then the
# micro-benchmarks.
#
#   bash bench/run.sh [RUNS]        (default 7 pairs after a warm-up)
#
# Needs cmake, g++ and libbenchmark-dev, and about 1 GiB in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUARVO_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
q=$PWD/build-bench/quarvo
b=$PWD/build-bench/bench

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((256 << 20)) /dev/urandom > large.raw
head -c 30000000 /dev/urandom > medium.raw
head -c $((320 * 224 * 3)) /dev/urandom > asset.raw

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores;" \
     "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
echo "A / B, medians of $runs pairwise ratios (lower is better for A):"
"$b/pairs" "$runs" "binary 256 MiB: quarvo / floor" \
  -- "$q" large.raw large.bin TRUE BIN -- "$b/floor_bin" large.raw large.floor
"$b/pairs" "$runs" "C 30 MB: quarvo / floor" \
  -- "$q" medium.raw medium.c TRUE C Image -- "$b/floor_c" medium.raw medium.floor Image
"$b/pairs" "$runs" "C 30 MB: quarvo / fprintf writer" \
  -- "$q" medium.raw medium.c TRUE C Image -- "$b/fprintf_c" medium.raw medium.fprintf Image
"$b/pairs" "$((runs * 20))" "binary 320x224: quarvo / floor" \
  -- "$q" asset.raw asset.bin TRUE BIN -- "$b/floor_bin" asset.raw asset.floor
cmp -s medium.c medium.fprintf && echo "(the C text of quarvo and of the fprintf writer is the same)"

echo
"$b/quarvo_micro" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E 'median|Benchmark|---'
