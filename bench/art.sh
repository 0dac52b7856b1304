#!/usr/bin/env bash
# quarvo-art beside quarvo-png: a 300-asset build from clean (200 sprites to
# C, 100 sheets and backgrounds to binary images; make -s -j4, with rules
# that Make runs without a shell), made with quarvo-png, with quarvo-art's
# 16-bit words and with its 4-bit pixels; then one 320 x 224 asset, 16-bit
# and palettised, each pair run alternately (bench/pairs).
#
#   bash bench/art.sh [RUNS] [BUILD]    (default 7 runs; BUILD: a build folder
#                                        with the companions and -DQUARVO_BENCH=ON,
#                                        default build)
#   bash bench/art.sh --smoke BUILD     every step once on 3 assets; nothing is timed
#
# The assets are made by Pillow (python3-pil), each with at most 14 colours
# so that every one fits 4 bits. Quote the medians and the ratios, which are
# measured side by side in one run.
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
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-art-bench-XXXXXX")
trap '[ -n "${QUARVO_KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"

sprites=200 sheets=100
[ "$smoke" = 1 ] && sprites=2 sheets=2
"$python" - "$sprites" "$sheets" <<'EOF'
import random, sys
from PIL import Image
sprites, sheets = int(sys.argv[1]), int(sys.argv[2])
random.seed(7)
colours = [(random.randrange(256), random.randrange(256), random.randrange(256)) for _ in range(14)]
def make(name, w, h, palette):
    im = Image.new("RGBA", (w, h))
    px = []
    for y in range(h):
        for x in range(w):
            if random.random() < 0.25:
                px.append((0, 0, 0, 0))
            else:
                px.append(colours[(x // 4 + y // 4) % len(colours)] + (255,))
    im.putdata(px)
    if palette: # a palette PNG with its transparent entry first, as artists save them
        p = Image.new("P", (w, h))
        p.putpalette([0, 0, 0] + [c for col in colours for c in col])
        p.putdata([0 if a == 0 else 1 + colours.index((r, g, b)) for r, g, b, a in px])
        p.save(name, transparency=0)
    else:
        im.save(name)
for i in range(sprites):
    make(f"sprite{i}.png", random.choice([16, 24, 32, 40, 48, 64]), random.choice([16, 32, 48, 64]), i % 2 == 0)
for i in range(sheets):
    make(f"sheet{i}.png", 320, 224, i % 2 == 0)
EOF

# One Makefile a tool: explicit rules with plain recipes, the output folder
# made once.
write_makefile() { # FILE FOLDER SPRITE_RECIPE SHEET_RECIPE (with @IN@, @OUT@ and @NAME@)
  local file=$1 folder=$2 sprite=$3 sheet=$4 all=() lines=() asset
  for asset in sprite*.png sheet*.png; do
    local stem=${asset%.png} recipe=$sheet out=$folder/${asset%.png}.bin
    case $asset in sprite*) recipe=$sprite out=$folder/$stem.c ;; esac
    recipe=${recipe//@IN@/$asset}
    recipe=${recipe//@OUT@/$out}
    recipe=${recipe//@NAME@/$stem}
    all+=("$out")
    lines+=("$out: $asset | $folder" $'\t'"$recipe")
  done
  {
    echo "all: ${all[*]}"
    echo "$folder:"
    echo $'\t'"mkdir $folder"
    printf '%s\n' "${lines[@]}"
  } > "$file"
}
png=$build/quarvo-png art=$build/quarvo-art
write_makefile png.mk out-png "$png @IN@ @OUT@ TRUE C @NAME@" "$png @IN@ @OUT@ TRUE BIN"
write_makefile rgb.mk out-rgb "$art -o @OUT@ @IN@" "$art -o @OUT@ @IN@"
write_makefile 4bit.mk out-4bit "$art -f 4bit -o @OUT@ @IN@" "$art -f 4bit -o @OUT@ @IN@"

# Wall time of one build from clean, in milliseconds.
build_once() { # MAKEFILE FOLDER
  rm -rf "$2"
  local start end
  start=$(date +%s%N)
  make -s -j4 -f "$1" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
: > png.times
: > rgb.times
: > 4bit.times
for ((i = 0; i < runs; i++)); do # the three alternately
  build_once png.mk out-png >> png.times
  build_once rgb.mk out-rgb >> rgb.times
  build_once 4bit.mk out-4bit >> 4bit.times
done
# The same words: quarvo-art's 16-bit data of a sheet whose width is a
# multiple of 8 is quarvo-png's binary image.
cmp out-png/sheet1.bin out-rgb/sheet1.bin
p=$(median < png.times) r=$(median < rgb.times) f=$(median < 4bit.times)
echo "300-asset build, make -s -j4, median of $runs (ms): quarvo-png $p, quarvo-art 16-bit $r, 4-bit $f"
awk -v p="$p" -v r="$r" -v f="$f" 'BEGIN {
  if (p > 0) printf "  ratios to quarvo-png: 16-bit %.2f, 4-bit %.2f\n", r / p, f / p }'

# One 320 x 224 asset, each pair alternately: an RGBA one for 16 bits, a
# palette one for 4 and 8 bits, each against quarvo-png on the same file.
b=$build/bench
"$b/pairs" "$runs" "320x224 16-bit: quarvo-art / quarvo-png" -- "$art" -o a.bin sheet1.png \
  -- "$png" sheet1.png p.bin TRUE BIN
"$b/pairs" "$runs" "320x224 4-bit: quarvo-art / quarvo-png" -- "$art" -f 4bit -o a4.bin sheet0.png \
  -- "$png" sheet0.png p.bin TRUE BIN
"$b/pairs" "$runs" "320x224 8-bit: quarvo-art / quarvo-png" -- "$art" -f 8bit -o a8.bin sheet0.png \
  -- "$png" sheet0.png p.bin TRUE BIN
[ "$smoke" = 1 ] && echo "art bench smoke: OK"
exit 0
