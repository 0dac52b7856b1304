#!/usr/bin/env bash
# What a run costs in a crowded output folder, side by side:
#  1. one small asset (64 x 64, binary and C, with quarvo and quarvo-art)
#     written into a folder of 20,000 files against the same into an empty
#     folder, alternately (bench/pairs): the ratio must stay near 1, since a
#     run never lists its folder;
#  2. a Make build of 10,000 assets into one folder, a thousand at a time:
#     the time of the last thousand (with 9,000 outputs beside them) against
#     the first (into an empty folder), each rebuilt ROUNDS times from clean
#     and the medians compared.
#
#   bash bench/folder.sh BUILD [RUNS [ASSETS]]   (default 41 pairs, 10000 assets)
#   bash bench/folder.sh --smoke BUILD           a tiny run, nothing timed
#
# BUILD is a build folder configured with -DQUARVO_BENCH=ON and the
# companions. QUARVO_BENCH_CPUS=0 runs every side under taskset on those
# processors.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
build=$(cd "$1" && pwd)
if [ "$smoke" = 1 ]; then
  runs=1 assets=40 crowd=200 rounds=1
else
  runs=${2:-41} assets=${3:-10000} crowd=20000 rounds=5
fi
b=$build/bench
launch=()
if [ -n "${QUARVO_BENCH_CPUS:-}" ]; then launch=(taskset -c "$QUARVO_BENCH_CPUS"); fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-folder-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir empty crowded
head -c $((64 * 64 * 3)) /dev/urandom > asset.raw
# The crowd: files of the kinds a build folder holds, and none of them a
# temporary file of the asset.
(cd crowded && for ((i = 0; i < crowd; i += 4)); do
  : > "sprite$i.c"; : > "sprite$i.h"; : > "sprite$i.o"; : > "sprite$i.pal"
done)
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores;" \
     "folder: $(df -T . | awk 'NR == 2 {print $2}')"
echo "1. One 64 x 64 asset into a folder of $crowd files / into an empty one (medians of $runs pairs):"
"$b/pairs" "$runs" "quarvo binary" -- "${launch[@]}" "$build/quarvo" asset.raw crowded/out.bin TRUE BIN \
  -- "${launch[@]}" "$build/quarvo" asset.raw empty/out.bin TRUE BIN
"$b/pairs" "$runs" "quarvo C" -- "${launch[@]}" "$build/quarvo" asset.raw crowded/out.c TRUE C Asset \
  -- "${launch[@]}" "$build/quarvo" asset.raw empty/out.c TRUE C Asset
if [ -x "$build/quarvo-art" ]; then
  "$build/quarvo-preview" empty/out.bin 64 asset.png >/dev/null
  "$b/pairs" "$runs" "quarvo-art rgb, its header and preview" \
    -- "${launch[@]}" "$build/quarvo-art" -H -p crowded/look.png -o crowded/art.bin asset.png \
    -- "${launch[@]}" "$build/quarvo-art" -H -p empty/look.png -o empty/art.bin asset.png
fi
ls -A crowded | grep -c quarvo- >/dev/null && { echo "a temporary file was left" >&2; exit 1; } || true

# 2. The Make build: ASSETS raw images, a thousand (or a tenth) a step.
step=$((assets / 10))
mkdir -p project/art
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cd project
for ((i = 0; i < assets; ++i)); do cp ../asset.raw "art/a$i.raw"; done
cat > Makefile <<EOF
include $work/prefix/share/quarvo/quarvo.mk
\$(eval \$(call quarvo_rules,out,art))
EOF
targets() { # step number: the C files of that step's assets
  local first=$(( $1 * step )) i
  for ((i = first; i < first + step; ++i)); do printf 'out/a%d.c ' "$i"; done
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
timeStep() { # step: seconds for make to build that step's outputs from clean, ROUNDS times
  local s t0 t1
  for ((s = 0; s < rounds; ++s)); do
    # shellcheck disable=SC2046
    rm -f $(targets "$1")
    t0=$(date +%s.%N)
    # shellcheck disable=SC2046
    "${launch[@]}" make -s -j1 $(targets "$1") >/dev/null
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc
  done | median
}
mkdir -p out
first=$(timeStep 0)
for ((n = 1; n < 9; ++n)); do
  # shellcheck disable=SC2046
  make -s -j4 $(targets "$n") >/dev/null
done
last=$(timeStep 9)
count=$(ls out | wc -l)
echo "2. A Make build of $assets assets into one folder, $step at a time (medians of $rounds builds of a step):"
echo "   the first $step: ${first} s; the last $step, beside $((count - step)) outputs: ${last} s;" \
     "last / first: $(echo "scale=3; $last / $first" | bc)"
if [ "$smoke" = 1 ]; then echo "folder smoke: OK"; fi
