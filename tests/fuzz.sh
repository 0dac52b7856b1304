#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on a seed
# corpus of the PNG fixtures: the PNG front end, then quarvo-art's command
# line and sprite data (each seed behind a few command lines), then the
# palette files' readers and the mapping to the palette read, then the
# Tiled map reader on Tiled's example maps and tests/tiled's fixtures.
#   bash tests/fuzz.sh [SECONDS]     (default 60)
# Needs clang and its runtime (libclang-rt-14-dev), libstb-dev, zlib1g-dev,
# python3-pil and imagemagick; for the Tiled reader libpugixml-dev,
# nlohmann-json3-dev, libsodium-dev, libzstd-dev and tiled (its example
# maps).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON -DQUARVO_FUZZ=ON -DQUARVO_COMPANIONS=ON -DQUARVO_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target quarvo_fuzz_png quarvo_fuzz_art quarvo_fuzz_palette \
  quarvo_fuzz_tiled >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3
[ -x "$python" ] || python=python3
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
mkdir "$work/seeds" "$work/corpus"
"$python" tests/png_fixtures.py make "$work/seeds" "$convert"
"$python" tests/png_fixtures.py bad "$work/seeds"
"$python" tests/png_fixtures.py palettes "$work/seeds"
find "$work/seeds" -name '*.png' -size -64k -exec cp {} "$work/corpus/" \;
# Each seed again behind command lines of quarvo-art (the first byte gives
# the line's length).
mkdir "$work/art"
n=0
for seed in "$work"/corpus/*.png; do
  for line in "-f 4bit in.png" "-f 8bit --frame=2x2 --no-pad in.png" "--key=FF00FF -f 4bit --no-end-codes in.png" \
              "--black-transparent -o x.c -H in.png" "-f 4bit --reduce --colours=3 --dither=diffusion in.png" \
              "-f 8bit --reduce --dither=ordered --frame=4x4 in.png" "-f 4bit --palette=p.gpl in.png" \
              "-f 4bit -l cells --reduce in.png" "-f 8bit -l cells --char=2x2 --palette=p.gpl --reduce in.png" \
              "-f 4bit -l bitmap --reduce --dither=diffusion in.png" "-f 8bit -l bitmap --palette=p.gpl in.png" \
              "-l cells --pnd=2 --no-flip in.png" "-f 4bit -l cells --pnd=2 --palette=p.pal in.png" \
              "-f 4bit -l cells --max-palettes=64 --palette=p.pal --reduce in.png"; do
    n=$((n + 1))
    { printf "\\$(printf '%03o' ${#line})"; printf '%s' "$line"; cat "$seed"; } > "$work/art/$n"
  done
done

# Memory: the decoder may take no more than a small image needs. A finding
# is written to build-fuzz/findings/ (crash-*, leak-*, timeout-*, oom-*).
findings=build-fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"
failed=0
fuzz() { # NAME TARGET CORPUS
  echo "fuzzing $1 for $seconds s from $(ls "$3" | wc -l) seeds"
  local status=0
  "build-fuzz/tests/$2" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=1024 -malloc_limit_mb=256 -print_final_stats=1 -print_funcs=0 \
    -artifact_prefix="$findings/$2-" "$3" > "$work/$2.log" 2>&1 || status=$?
  grep -E '^(stat::|Done|==|SUMMARY)|ERROR' "$work/$2.log" || true
  if [ "$status" != 0 ] || [ -n "$(ls -A "$findings")" ]; then
    tail -40 "$work/$2.log" >&2
    echo "FAIL: the fuzzer found an input that breaks $1 (status $status):" >&2
    ls "$findings" >&2
    failed=1
  fi
}
fuzz "the PNG front end" quarvo_fuzz_png "$work/corpus"
fuzz "quarvo-art's command line and sprite data" quarvo_fuzz_art "$work/art"
# The palette files' readers, from palettes of each kind and the PNG seeds.
mkdir "$work/palettes"
printf 'GIMP Palette\nName: seed\nColumns: 4\n# a comment\n  0   0   0\tBlack\n255 128   8 Orange\n' \
  > "$work/palettes/gimp.gpl"
printf 'JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n255 255 255\r\n8 16 24\r\n' > "$work/palettes/jasc.pal"
head -c 512 /dev/urandom > "$work/palettes/words.pal"
cp "$(ls "$work"/corpus/*.png | head -1)" "$work/palettes/"
fuzz "the palette files' readers" quarvo_fuzz_palette "$work/palettes"
# The Tiled map reader: each map, a zero byte, then the tile set its
# target serves for every file the map names (the map's own external set,
# where it has one; the others get a set of another kind, so that external
# sets of both kinds are read): the fixtures in every encoding and Tiled's
# example maps, gunzipped.
mkdir "$work/tiled" "$work/examples"
if [ -d /usr/share/doc/tiled/examples ]; then
  cp -r /usr/share/doc/tiled/examples/. "$work/examples/"
  find "$work/examples" -name '*.gz' -exec gunzip -f {} \;
fi
n=0
seed_tiled() { # MAP TILESET
  n=$((n + 1))
  { cat "$1"; printf '\0'; cat "$2"; } > "$work/tiled/$n"
}
for map in tests/tiled/*.tmx tests/tiled/*.json; do
  seed_tiled "$map" tests/tiled/sets/props.tsx
  seed_tiled "$map" tests/tiled/sets/props.tsj
done
for map in $(find "$work/examples" -name '*.tmx' -o -name '*.json'); do
  set_file=tests/tiled/sets/props.tsx
  source=$(grep -o 'source="[^"]*\.tsx"' "$map" | head -1 | sed 's/source="//; s/"$//' || true)
  if [ -n "$source" ] && [ -f "$(dirname "$map")/$source" ]; then
    set_file="$(dirname "$map")/$source"
  fi
  seed_tiled "$map" "$set_file"
done
fuzz "the Tiled map reader" quarvo_fuzz_tiled "$work/tiled"
[ "$failed" = 0 ] || exit 1
echo "fuzz: no finding"
