#!/usr/bin/env bash
# quarvo-art's Tiled levels: a map of 1,000 x 1,000 tiles of 16 x 16 (a tile
# set of 64, placed as they are and mirrored) as cells, beside the same level
# drawn as one PNG of 16,000 x 16,000 pixels with the same options, the map in
# CSV and in zlib; then a set of 20 levels sharing their tile set (-o SET.bin
# l1.tmx ... l20.tmx) beside the 20 levels run one by one, and a set of 200
# smaller levels of as many tiles in all beside the 20, so that a cost a file
# or a layer shows. Each pair is run alternately (bench/pairs): the medians
# of the pairwise ratios, measured side by side.
# The aims: the map within 1.0 times the PNG's time, and at its peak
# (ru_maxrss) within 2 times its output's bytes and the decoded tile set's
# (4 bytes a pixel, and its index for a palette PNG); the set of 20 within
# 1.1 times the 20 runs.
#
#   bash bench/levels.sh [RUNS] [BUILD]  (default 5 runs; BUILD: a build folder
#                                         with -DQUARVO_BENCH=ON, default build)
#   bash bench/levels.sh --smoke BUILD   every step once on small inputs; nothing is timed
#
# The inputs are made by bench/make_levels.py (Pillow, python3-pil). The map
# is far larger than VDP2's planes, so its map is written in rows
# (--map=rows); its 257 characters fit one window of 1-word pattern name
# data, so that is what it takes (the figures for 2-word data follow). The
# runs need some 2.5 GiB of memory for the PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$PWD/bench
smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  runs=1
  build=$2
else
  runs=${1:-5}
  build=${2:-build}
fi
build=$(cd "$build" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-levels-bench-XXXXXX")
trap '[ -n "${QUARVO_KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"
mkdir big set many
if [ "$smoke" = 1 ]; then
  side=20 count=20 width=20 height=15 many=200 manyWidth=6 manyHeight=5
else
  side=1000 count=20 width=200 height=150 many=200 manyWidth=60 manyHeight=50
fi
"$python" "$bench/make_levels.py" big big $side
"$python" "$bench/make_levels.py" set set $count $width $height
"$python" "$bench/make_levels.py" many set $many $manyWidth $manyHeight

art=$build/quarvo-art b=$build/bench
cells=(-l cells -f 8bit --map=rows)
# The runs' warnings (more than VDP2's video memory) are left out of the
# report, pairs' own messages kept; its lines are kept for the aims below.
pair() { # LABEL -- A... -- B...
  local status=0
  "$b/pairs" "$runs" "$@" > pairs.out 2> pairs.err || status=$?
  cat pairs.out
  cat pairs.out >> report
  grep -v ': warning: ' pairs.err >&2 || true
  return $status
}
# What a map's run may peak at: twice the bytes of the files it wrote and of
# the tile set decoded.
budget() { # OUTPUT_STEM...
  "$python" - "$@" <<'EOF'
import glob, os, sys
from PIL import Image
written = sum(os.path.getsize(f) for stem in sys.argv[1:] for f in glob.glob(stem + "*"))
im = Image.open("big/tiles.png")
decoded = im.width * im.height * (5 if im.mode == "P" else 4)
print("%.1f" % (2 * (written + decoded) / 1048576))
EOF
}
peak() { # LABEL: the peak of side A in the report's line
  grep -F "$1" report | sed 's/.*peak A \([0-9.]*\) MiB.*/\1/'
}

cd big
: > ../report
for encoding in csv zlib; do
  (cd .. && pair "map $encoding / PNG, 1-word data" -- "$art" "${cells[@]}" -o big/m-$encoding.bin big/big-$encoding.tmx \
    -- "$art" "${cells[@]}" -o big/p.bin big/big.png)
done
(cd .. && pair "map csv / PNG, 2-word data" -- "$art" "${cells[@]}" --pnd=2 -o big/w-csv.bin big/big-csv.tmx \
  -- "$art" "${cells[@]}" --pnd=2 -o big/q.bin big/big.png)
cd ..
# Each map's run stored as many characters as the PNG's (in the order of
# its tiles, not of the picture), and a map of as many entries.
size() { stat -c %s "$1"; }
for stem in big/m-csv big/m-zlib; do
  [ "$(size $stem-Ground.map)" = "$(size big/p.map)" ] && [ "$(size $stem.bin)" = "$(size big/p.bin)" ] ||
    { echo "levels bench: $stem's characters or map are not as many as the PNG's" >&2; exit 1; }
done
csvBudget=$(budget big/m-csv) zlibBudget=$(budget big/m-zlib) wideBudget=$(budget big/w-csv)
echo "(peak of the map's run, MiB, against 2 x (output + decoded tile set): csv $(peak "map csv / PNG, 1")" \
  "of $csvBudget, zlib $(peak "map zlib / PNG") of $zlibBudget, 2-word csv $(peak "map csv / PNG, 2") of $wideBudget)"

levels=() singles=()
for n in $(seq 1 $count); do
  levels+=(set/l$n.tmx)
  [ $n = 1 ] || singles+=(--then)
  singles+=("$art" "${cells[@]}" -o set/s$n.bin set/l$n.tmx)
done
manyLevels=()
for n in $(seq 1 $many); do manyLevels+=(many/l$n.tmx); done
pair "set of $count / $count single runs" -- "$art" "${cells[@]}" -o set/SET.bin "${levels[@]}" -- "${singles[@]}"
pair "set of $many / set of $count, as many tiles" -- "$art" "${cells[@]}" -o many/SET.bin "${manyLevels[@]}" \
  -- "$art" "${cells[@]}" -o set/SET.bin "${levels[@]}"
[ -s set/SET.bin ] && [ -s set/SET-l${count}_Ground.map ] && [ -s many/SET-l${many}_Ground.map ] ||
  { echo "levels bench: a set's files are missing" >&2; exit 1; }
echo "(aims: map / PNG 1.0 at most, its peak within the budget above; set / single runs 1.1 at most)"
[ "$smoke" = 1 ] && echo "levels bench smoke: OK"
exit 0
