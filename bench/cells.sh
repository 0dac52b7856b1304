#!/usr/bin/env bash
# quarvo-art's VDP2 cells: a 1024 x 1024 background of 16,384 characters of
# 8 x 8 (1,000 tiles, repeated and mirrored) as --layout=cells beside the same
# image as an 8bit sprite; then 4 times the characters (2048 x 2048, 65,536 of
# them from 4,000 tiles) beside 1 time, so that a search for repeats that
# grows faster than the characters shows. Each pair is run alternately
# (bench/pairs): the medians of the pairwise ratios, measured side by side.
# The aims: cells within 1.5 times the sprite's time; 4 times the characters
# within 4.5 times the time.
#
#   bash bench/cells.sh [RUNS] [BUILD]  (default 7 runs; BUILD: a build folder
#                                        with the companions and -DQUARVO_BENCH=ON,
#                                        default build)
#   bash bench/cells.sh --smoke BUILD   every step once on small images; nothing is timed
#
# The images are made by Pillow (python3-pil), 200 colours at most, so that
# both fit 8 bits; the cells are written with 2-word pattern name data, whose
# character numbers reach every character.
set -euo pipefail
cd "$(dirname "$0")/.."
smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  runs=1
  build=$2
else
  runs=${1:-7}
  build=${2:-build}
fi
build=$(cd "$build" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-cells-bench-XXXXXX")
trap '[ -n "${QUARVO_KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"

# IMAGE SIZE TILES: random 8 x 8 tiles of 200 colours, a tenth of their
# pixels transparent, placed at random, each as it is or mirrored.
make_background() {
  "$python" - "$@" <<'EOF'
import random, sys
from PIL import Image
name, size, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(size * 7 + count)
colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256), 255) for _ in range(200)]
tiles = []
for _ in range(count):
    tile = Image.new("RGBA", (8, 8))
    tile.putdata([(0, 0, 0, 0) if rng.random() < 0.1 else rng.choice(colours) for _ in range(64)])
    tiles.append([tile, tile.transpose(Image.FLIP_LEFT_RIGHT), tile.transpose(Image.FLIP_TOP_BOTTOM),
                  tile.transpose(Image.ROTATE_180)])
im = Image.new("RGBA", (size, size))
for y in range(0, size, 8):
    for x in range(0, size, 8):
        im.paste(rng.choice(tiles)[rng.randrange(4)], (x, y))
im.save(name)
EOF
}

if [ "$smoke" = 1 ]; then
  make_background back.png 64 10
  make_background back4.png 128 40
else
  make_background back.png 1024 1000
  make_background back4.png 2048 4000
fi

art=$build/quarvo-art b=$build/bench
cells=(-l cells -f 8bit --pnd=2)
# A sprite as wide as this one is warned about (no VDP1 sprite is): the
# runs' warnings are left out of the report, pairs' own messages kept.
pair() { # LABEL -- A... -- B...
  local status=0
  "$b/pairs" "$runs" "$@" 2> pairs.err || status=$?
  grep -v ': warning: ' pairs.err >&2 || true
  return $status
}
pair "1024x1024 cells / 8bit sprite" -- "$art" "${cells[@]}" -o c.bin back.png -- "$art" -f 8bit -o s.bin back.png
pair "4x the characters / 1x, cells" -- "$art" "${cells[@]}" -o c4.bin back4.png -- "$art" "${cells[@]}" -o c.bin back.png
# What was written: a map of every character, and the tiles' characters at
# most (with character 0), repeats and mirrors removed.
for stem in c c4; do
  [ -s $stem.bin ] && [ -s $stem.map ] && [ -s $stem.pal ] || { echo "cells bench: $stem.* missing" >&2; exit 1; }
done
echo "(aims: cells / sprite 1.5 at most, 4x / 1x 4.5 at most; characters stored: 1x $(($(stat -c %s c.bin) / 64)), 4x $(($(stat -c %s c4.bin) / 64)))"
[ "$smoke" = 1 ] && echo "cells bench smoke: OK"
exit 0
