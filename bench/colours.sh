#!/usr/bin/env bash
# The colour reduction's quality and speed beside ImageMagick and Pillow, on
# real images fetched at bench time: game data (pingus-data,
# frozen-bubble-data, freedroid-data) and photographs (mate-backgrounds'
# nature pictures), downloaded with apt-get download and unpacked with
# dpkg-deb -x into a temporary folder, never installed, never kept.
#
#   bash bench/colours.sh [RUNS] [BUILD]   (default 15 pairs; BUILD a build
#                                           folder with -DQUARVO_BENCH=ON and
#                                           the companions, default build)
#   bash bench/colours.sh --smoke BUILD    once, on a small picture made by
#                                          Pillow; nothing fetched or timed
#
# Quality (bench/colour_quality.py): the mean CIEDE2000 per pixel at 15 and
# 255 colours, no dither, of quarvo-art --reduce, `convert +dither -colors N`
# and Pillow's median cut, the same 5-bit input on every side; the dithered
# results with a blurred measure. Speed (bench/pairs): quarvo-art -f 8bit
# --reduce writing its data and palette beside `convert -colors 255`
# writing a PNG, whole process against whole process, on a 320 x 224 and a
# 1024 x 1024 photograph. Needs apt-get (and its lists), python3-pil,
# python3-numpy and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  build=$2
  runs=1
else
  runs=${1:-15}
  build=${2:-build}
fi
build=$(cd "$build" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
art=$build/quarvo-art
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-colours-XXXXXX")
trap '[ -n "${QUARVO_KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir "$work/photos" "$work/quality"

if [ "$smoke" = 1 ]; then
  "$python" - "$work/photos/smoke.png" <<'EOF'
import sys
from PIL import Image
im = Image.new("RGBA", (48, 40))
im.putdata([((x * 37) % 256, (y * 53) % 256, (x * y) % 256, 0 if (x + y) % 9 == 0 else 255)
            for y in range(40) for x in range(48)])
im.save(sys.argv[1])
EOF
  : > "$work/games.txt"
  "$python" bench/colour_quality.py "$art" "$convert" "$work/quality" "$work/games.txt" \
    "$work/photos/smoke.png" > "$work/quality.txt"
  grep -q "worst image" "$work/quality.txt" || { cat "$work/quality.txt"; exit 1; }
  "$art" -f 8bit --reduce --colours=14 --dither=diffusion -o "$work/smoke.bin" "$work/photos/smoke.png"
  [ "$(stat -c %s "$work/smoke.pal")" = 512 ]
  echo "colours smoke: OK"
  exit 0
fi

echo "Fetching the images (apt-get download, unpacked into $work)"
(cd "$work" && apt-get download -qq pingus-data frozen-bubble-data freedroid-data mate-backgrounds 2>/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/data"; done
find "$work/data/usr/share/games" -name '*.png' | sort > "$work/games.txt"
# The photographs cut to a Saturn screen, 320 x 224, and one to 1024 x 1024.
for jpg in "$work"/data/usr/share/backgrounds/mate/nature/*.jpg; do
  "$convert" "$jpg" -resize '320x224^' -gravity center -extent 320x224 \
    "$work/photos/$(basename "$jpg" .jpg)-320x224.png"
done
"$convert" "$work/data/usr/share/backgrounds/mate/nature/LadyBird.jpg" -resize '1024x1024^' \
  -gravity center -extent 1024x1024 "$work/photos/LadyBird-1024x1024.png"

echo "== Quality"
"$python" bench/colour_quality.py "$art" "$convert" "$work/quality" "$work/games.txt" \
  "$work"/photos/*.png

echo
echo "== Speed: medians of $runs pairs, quarvo-art / convert (lower is better for quarvo-art)"
b=$build/bench
cd "$work"
reduce=("$art" -f 8bit --no-end-codes --reduce)
for photo in LadyBird-320x224 Dune-320x224 LadyBird-1024x1024; do
  "$b/pairs" "$runs" "$photo, 255 colours, no dither / convert -colors 255" \
    -- "${reduce[@]}" -o out.bin "photos/$photo.png" -- "$convert" "photos/$photo.png" -colors 255 im.png
  "$b/pairs" "$runs" "$photo, 255 colours, no dither / convert +dither -colors 255" \
    -- "${reduce[@]}" -o out.bin "photos/$photo.png" -- "$convert" "photos/$photo.png" +dither -colors 255 im.png
  "$b/pairs" "$runs" "$photo, 255 colours, diffusion / convert -dither FloydSteinberg -colors 255" \
    -- "${reduce[@]}" --dither=diffusion -o out.bin "photos/$photo.png" \
    -- "$convert" "photos/$photo.png" -dither FloydSteinberg -colors 255 im.png
done
