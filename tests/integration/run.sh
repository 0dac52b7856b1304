#!/usr/bin/env bash
# Uses an installed copy of the tools as a Saturn project would, with the
# Make rules and with the CMake package (Makefile and Ninja generators):
# raw images and a real PNG converted at build time, C arrays linked into
# programs that check them against the binary images, default array names
# from awkward file stems (checked against the sed rule the Make rules once
# used), outputs in folders that do not exist yet, a hand-written source
# that the rules must leave alone, failed recipes that leave no target,
# rebuilds when an input or a tool changes, sprite data by quarvo-art (a
# 4-bit sheet with its header checked in C against bytes worked out from the
# pixels, binary data with its palette, 16-bit words that must be
# quarvo-png's, the binary files loaded with the numbers of the C rule's
# header, the 8-bit sheet under the default names that Make and CMake share,
# the previews of quarvo-art's outputs by quarvo-art itself), levels of VDP2
# cells (a map made in Tiled with an external tile set, whose tile set and
# its image remake the level, and a set of images; with CMake the level's
# C checked against its binary files), and calls of quarvo_add_image and
# quarvo_add_art that must fail with a message.
#
#   bash tests/integration/run.sh BUILD_DIR INSTALL PYTHON [shadowed]
#
# INSTALL is how the copy is installed:
#   prefix     cmake --install into a temporary prefix
#   relocated  the same prefix moved elsewhere afterwards
#   deb        the Debian package, unpacked with dpkg -x
# PYTHON is a Python 3 with Pillow, for the PNG. With "shadowed", fake
# programs of the same names come first on PATH, as another installed copy
# would: the rules and the package must still use their own.
set -euo pipefail
build=$(cd "$1" && pwd)
install=$2
python=$3
shadowed=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-integration-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL ($install${shadowed:+, $shadowed}): $*" >&2; exit 1; }

echo "== install ($install)"
case $install in
  prefix)
    prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    ;;
  relocated)
    cmake --install "$build" --prefix "$work/first" >/dev/null
    mkdir "$work/elsewhere"
    mv "$work/first" "$work/elsewhere/prefix"
    prefix="$work/elsewhere/prefix"
    ;;
  deb)
    (cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null 2>&1)
    dpkg-deb -x "$work"/deb/*.deb "$work/root"
    prefix="$work/root/usr"
    ;;
  *) fail "unknown install $install" ;;
esac
for f in bin/quarvo bin/quarvo-png bin/quarvo-preview bin/quarvo-art share/quarvo/quarvo.mk; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for page in quarvo quarvo-png quarvo-preview quarvo-art; do
  [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "$page.1.gz is not installed"
done
ls "$prefix"/lib*/cmake/Quarvo/QuarvoConfig.cmake >/dev/null 2>&1 ||
  ls "$prefix"/lib/*/cmake/Quarvo/QuarvoConfig.cmake >/dev/null || fail "no QuarvoConfig.cmake"
if command -v man >/dev/null; then
  man -l "$prefix/share/man/man1/quarvo.1.gz" 2>/dev/null | grep -q "Saturn" || fail "man -l shows no page"
fi

if [ "$shadowed" = shadowed ]; then
  mkdir "$work/shadow"
  for p in quarvo quarvo-png quarvo-preview quarvo-art; do
    printf '#!/bin/sh\necho "the %s on PATH ran" >> "%s/shadow.log"\nexit 1\n' "$p" "$work" \
      > "$work/shadow/$p"
    chmod +x "$work/shadow/$p"
  done
  PATH="$work/shadow:$PATH"
  [ "$(command -v quarvo)" = "$work/shadow/quarvo" ] || fail "the fake quarvo is not first on PATH"
fi

# The projects are built with no other copy of the tools to be found on
# PATH: only the one beside the rules. Each folder on PATH that holds one
# (an installed copy, say in /usr/bin) is replaced by a folder of links to
# its other programs.
commands=(make cmake ninja cc sh)
before=()
for c in "${commands[@]}"; do before+=("$(readlink -f "$(command -v "$c" || echo none)")"); done
clean_path=
n=0
IFS=: read -ra folders <<< "$PATH"
for folder in "${folders[@]}"; do
  [ -n "$folder" ] && [ "$folder" != . ] || continue
  if compgen -G "$folder/quarvo" >/dev/null || compgen -G "$folder/quarvo-*" >/dev/null; then
    n=$((n + 1))
    links="$work/path/$n"
    mkdir -p "$links"
    programs=()
    for program in "$folder"/*; do
      case ${program##*/} in quarvo | quarvo-* | quarvo.exe) continue ;; esac
      if [ -f "$program" ] && [ -x "$program" ]; then programs+=("$program"); fi
    done
    [ ${#programs[@]} -eq 0 ] || ln -s -t "$links" -- "${programs[@]}"
    folder=$links
  fi
  clean_path=${clean_path:+$clean_path:}$folder
done
PATH=$clean_path
export PATH
if command -v quarvo >/dev/null || command -v quarvo-png >/dev/null; then
  fail "a quarvo is still on PATH: $(command -v quarvo quarvo-png | head -1)"
fi
for i in "${!commands[@]}"; do
  [ "$(readlink -f "$(command -v "${commands[$i]}" || echo none)")" = "${before[$i]}" ] ||
    fail "without the quarvo on PATH, ${commands[$i]} is not the same program"
done

echo "== Make"
mkdir "$work/make"
cp "$here/make/Makefile" "$here/make/beside.mk" "$here"/*.c "$here/make_png.py" "$here/make_sprite.py" \
  "$work/make/"
# The hand-written logo.c is older than logo.png.
touch -d '2000-01-01' "$work/make/logo.c"
cp -p "$work/make/logo.c" "$work/logo.c.orig"
make_args=(-C "$work/make" "QUARVO_MK=$prefix/share/quarvo/quarvo.mk" "PYTHON=$python")
make "${make_args[@]}" > "$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make"; }
grep -q "^binary image: 1200 words" "$work/make.log" || fail "make: no check of 1200 words"
grep -q "^binary image: 384 words" "$work/make.log" || fail "make: no check of the PNG"
grep -q "^names: 1200 1200 1200 words" "$work/make.log" || fail "make: default names"
# Plain command lines (which Make runs without a shell) of the tools beside
# the rules.
grep -qxF "$prefix/bin/quarvo art/image.raw build/image.c TRUE C image" "$work/make.log" ||
  fail "make: the rules did not run the tool beside them"
grep -qxF "$prefix/bin/quarvo-png art/hero.png build/png/hero.bin TRUE BIN" "$work/make.log" ||
  fail "make: quarvo-png not beside the rules"
grep -qxF "$prefix/bin/quarvo 'art/big sprite.raw' 'build/big sprite.c' TRUE C big_sprite" \
  "$work/make.log" || fail "make: the name with a space"
head -1 "$work/make/build/image.c" | grep -qx "// Source File: art/image.raw" || fail "make: comment line"
[ -f "$work/make/build/level/tiles.bin" ] || fail "make: no build/level/tiles.bin"
[ -f "$work/make/build/sub/deep/tiles.bin" ] || fail "make: no build/sub/deep/tiles.bin"
grep -q "unsigned short _2nd_title\[\]" "$work/make/build/2nd.title.c" || fail "make: the name of 2nd.title"
if grep -q "overriding recipe" "$work/make.log"; then fail "make: two rules for one folder"; fi
[ "$(grep -c '^mkdir -p build/\.$' "$work/make.log")" -le 1 ] || fail "make: build/ made twice"
# The hand-written source is untouched, and built.
cmp -s "$work/make/logo.c" "$work/logo.c.orig" || fail "make: the rules overwrote logo.c"
grep -qx "hand-written logo" "$work/make.log" || fail "make: logo was not built from logo.c"
# quarvo-art: the 4-bit sheet checked in C by sprite4; one run for the C
# file and its header, with the flags set for their pattern, and one for the
# data and palette, both files as make_sprite.py works them out; 16-bit
# words in a binary file and no palette, the words of quarvo-png.
grep -q "^sprite4: 2 frames of 16 x 6, 128 bytes, 16 palette words: as expected" "$work/make.log" ||
  fail "make: sprite4 did not check the 4-bit sheet"
art_c="$prefix/bin/quarvo-art -f 4bit -e c -H -n walk -o build/sprites/walk.4bit.c --frame=13x6 -- art/walk.png"
grep -qxF "$art_c" "$work/make.log" || fail "make: the command line of walk.4bit.c"
[ "$(grep -c -- '-o build/sprites/walk.4bit.c ' "$work/make.log")" -eq 1 ] ||
  fail "make: walk.4bit.c and walk.4bit.h not made by one run"
grep -qxF "$prefix/bin/quarvo-art -f 4bit -e bin -n walk -o build/sprites/walk.4bit.bin --frame=13x6 -- art/walk.png" \
  "$work/make.log" || fail "make: the command line of walk.4bit.bin"
"$python" "$here/make_sprite.py" bin "$work/walk.bin"
"$python" "$here/make_sprite.py" pal "$work/walk.pal"
cmp -s "$work/make/build/sprites/walk.4bit.bin" "$work/walk.bin" || fail "make: walk.4bit.bin"
cmp -s "$work/make/build/sprites/walk.4bit.pal" "$work/walk.pal" || fail "make: walk.4bit.pal"
# A game that loads the binary files with the numbers of the header that the
# C rule made, and the 8-bit sheet under its default names (walk), the
# source that CMake's build compiles too.
grep -q "^load4: 2 frames of 64 bytes, 16 palette words, loaded: as expected" "$work/make.log" ||
  fail "make: load4 did not load the 4-bit sheet with the C rule's header"
up_to_date() { # status 0 up to date, 1 not, anything else a failure
  local status=0
  make "${make_args[@]}" -q "$@" >/dev/null 2>&1 || status=$?
  [ "$status" -le 1 ] || fail "make -q $*: status $status"
  return "$status"
}
# Colours: the palette made for two images is that of the sprites drawn
# with it; a newer image makes it again, and what is drawn with it.
make "${make_args[@]}" colours > "$work/colours.log" 2>&1 || { cat "$work/colours.log"; fail "make: colours"; }
grep -qxF "$prefix/bin/quarvo-art --make-palette -f 4bit --reduce -o build/colours/enemies.pal -- art/bat.png art/rat.png" \
  "$work/colours.log" || { cat "$work/colours.log"; fail "make: the command line of enemies.pal"; }
grep -qxF "$prefix/bin/quarvo-art -f 4bit -e bin -n bat -o build/colours/bat.4bit.bin --frame=13x6 --palette=build/colours/enemies.pal -- art/bat.png" \
  "$work/colours.log" || { cat "$work/colours.log"; fail "make: the command line of bat.4bit.bin with the palette"; }
cmp -s "$work/make/build/colours/bat.4bit.pal" "$work/make/build/colours/enemies.pal" ||
  fail "make: bat.4bit.pal is not the shared palette"
[ -s "$work/make/build/colours/rat.8bit.cells.map" ] || fail "make: no rat.8bit.cells.map"
grep -q "^#define RAT_BITMAP_WIDTH 512$" "$work/make/build/colours/rat.4bit.bitmap.h" ||
  fail "make: rat.4bit.bitmap.h"
for f in rat.8bit.cells.preview.png.bin rat.8bit.cells.preview.png.map rat.8bit.cells.preview.png.pal; do
  [ ! -e "$work/make/build/colours/$f" ] || fail "make: the cells' preview left $f"
done
colour_goals=(build/colours/enemies.pal build/colours/bat.4bit.bin build/colours/rat.4bit.c
              build/colours/rat.8bit.cells.bin build/colours/rat.4bit.bitmap.c)
up_to_date "${colour_goals[@]}" || fail "make: colours not up to date"
touch "$work/make/art/bat.png"
make "${make_args[@]}" colours > "$work/colours.log" 2>&1 || { cat "$work/colours.log"; fail "make: colours again"; }
for f in enemies.pal bat.4bit.bin rat.4bit.c; do
  grep -q -- "-o build/colours/$f " "$work/colours.log" || { cat "$work/colours.log"; fail "make: $f not made again"; }
done
if grep -q "rat.8bit.cells" "$work/colours.log"; then fail "make: a newer bat.png made rat.8bit.cells"; fi
make "${make_args[@]}" sprite8 > "$work/art.log" 2>&1 || { cat "$work/art.log"; fail "make: sprite8"; }
"$work/make/sprite8" | grep -q "^sprite8: 2 frames of 16 x 6, 192 bytes, 256 palette words: as expected" ||
  fail "make: sprite8 did not check the 8-bit sheet"
cmp -s "$work/make/build/png/hero.rgb.bin" "$work/make/build/png/hero.bin" ||
  fail "make: hero.rgb.bin is not quarvo-png's hero.bin"
[ ! -e "$work/make/build/png/hero.rgb.pal" ] || fail "make: a palette for 16-bit words"
# Levels: a map made in Tiled, whose tile set (an external .tsx) and its
# image the run's dependency file names, and one character set of two
# images, each made by one run, as quarvo-art makes them itself; up to
# date after; a newer tile set or tile-set image makes the level again (not
# the set of images), and so does a map whose old tile set is gone; the
# rule of a level with animations but not the choice animated stops.
"$python" "$here/make_level.py" "$work/make/art"
make "${make_args[@]}" levels > "$work/levels.log" 2>&1 || { cat "$work/levels.log"; fail "make: levels"; }
level_line="$prefix/bin/quarvo-art -l cells -f 4bit -e bin -H -o build/levels/level.bin --deps=build/levels/level.d --layer=Ground --layer=Over -- art/level.tmx"
grep -qxF "$level_line" "$work/levels.log" || { cat "$work/levels.log"; fail "make: the command line of the level"; }
[ "$(grep -c 'quarvo-art' "$work/levels.log")" -eq 2 ] || { cat "$work/levels.log"; fail "make: not one run each"; }
mkdir "$work/levels"
(cd "$work/make" && "$prefix/bin/quarvo-art" -l cells -f 4bit -H -o "$work/levels/level.bin" --layer=Ground \
  --layer=Over art/level.tmx && "$prefix/bin/quarvo-art" -l cells -f 8bit --char=2x2 --reduce \
  -o "$work/levels/rooms.bin" art/bat.png art/rat.png) || fail "quarvo-art: the level and the set by hand"
for f in level.bin level.pal level-Ground.map level-Over.map level.tiles level.anim rooms.bin rooms.pal \
         rooms-bat.map rooms-rat.map; do
  cmp -s "$work/make/build/levels/$f" "$work/levels/$f" || fail "make: build/levels/$f"
done
cmp -s <(sed 1d "$work/make/build/levels/level.h") <(sed 1d "$work/levels/level.h") || fail "make: build/levels/level.h"
level_goals=(build/levels/level.bin build/levels/level.h build/levels/level-Ground.map build/levels/level-Over.map
             build/levels/level.pal build/levels/level.tiles build/levels/level.anim)
up_to_date "${level_goals[@]}" build/levels/rooms.bin || fail "make: the levels not up to date"
for newer in art/sets/ground.tsx art/sets/ground.png; do
  touch "$work/make/$newer"
  for goal in "${level_goals[@]}"; do
    if up_to_date "$goal"; then fail "make: a newer $newer remakes no $goal"; fi
  done
  up_to_date build/levels/rooms.bin || fail "make: a newer $newer remakes the set of images"
  make "${make_args[@]}" levels > "$work/levels.log" 2>&1 || { cat "$work/levels.log"; fail "make: levels after a newer $newer"; }
  [ "$(grep -c 'quarvo-art' "$work/levels.log")" -eq 1 ] && grep -qxF "$level_line" "$work/levels.log" ||
    { cat "$work/levels.log"; fail "make: the level not made again, once, for a newer $newer"; }
  up_to_date "${level_goals[@]}" || fail "make: the levels not up to date after a newer $newer"
done
touch "$work/make/art/bat.png"
make "${make_args[@]}" levels > "$work/levels.log" 2>&1 || { cat "$work/levels.log"; fail "make: levels after a newer bat.png"; }
grep -q -- "-o build/levels/rooms.bin" "$work/levels.log" || { cat "$work/levels.log"; fail "make: a newer bat.png"; }
if grep -q "level.bin" "$work/levels.log"; then fail "make: a newer bat.png made the level"; fi
"$python" "$here/make_level.py" "$work/make/art" other
rm "$work/make/art/sets/ground.tsx"
make "${make_args[@]}" levels > "$work/levels.log" 2>&1 || { cat "$work/levels.log"; fail "make: levels after a tile set went"; }
grep -qxF "$level_line" "$work/levels.log" || { cat "$work/levels.log"; fail "make: the level not made of its new tile set"; }
up_to_date "${level_goals[@]}" || fail "make: the levels not up to date after a tile set went"
if make "${make_args[@]}" build/levels/still.bin > "$work/levels.log" 2>&1; then fail "make: still.bin, animated, was made"; fi
grep -qF "quarvo_cells: quarvo-art wrote build/levels/still.anim: the tile sets have animations; give the choice animated" \
  "$work/levels.log" || { cat "$work/levels.log"; fail "make: still.bin's message"; }
# The pattern rule of a Make without grouped targets: the same, one run.
make "${make_args[@]}" quarvo_grouped= -B build/levels/level.bin > "$work/levels.log" 2>&1 ||
  { cat "$work/levels.log"; fail "make: the level by a pattern rule"; }
[ "$(grep -c 'quarvo-art' "$work/levels.log")" -eq 1 ] || { cat "$work/levels.log"; fail "make: the pattern rule's runs"; }
up_to_date quarvo_grouped= "${level_goals[@]}" || fail "make: the pattern rule's level not up to date"
# Names that need quoting and default C names from awkward stems, in the
# 8-bit format too: the whole sheet as one frame, without the flags set for
# walk's pattern.
cp "$work/make/art/walk.png" "$work/make/art/big walk.png"
cp "$work/make/art/walk.png" "$work/make/art/2nd-walk.png"
make "${make_args[@]}" "build/sprites/big walk.4bit.c" build/sprites/2nd-walk.8bit.bin > "$work/art.log" 2>&1 ||
  { cat "$work/art.log"; fail "make: sprites with awkward names"; }
grep -qxF "$prefix/bin/quarvo-art -f 4bit -e c -H -n big_walk -o 'build/sprites/big walk.4bit.c' -- 'art/big walk.png'" \
  "$work/art.log" || { cat "$work/art.log"; fail "make: the command line of big walk.4bit.c"; }
grep -qxF "$prefix/bin/quarvo-art -f 8bit -e bin -n _2nd_walk -o build/sprites/2nd-walk.8bit.bin -- art/2nd-walk.png" \
  "$work/art.log" || { cat "$work/art.log"; fail "make: the command line of 2nd-walk.8bit.bin"; }
grep -q "^#define BIG_WALK_WIDTH 32$" "$work/make/build/sprites/big walk.4bit.h" || fail "make: big walk.4bit.h"
grep -q "^#include \"big walk.4bit.h\"$" "$work/make/build/sprites/big walk.4bit.c" || fail "make: big walk.4bit.c"
[ "$(wc -c < "$work/make/build/sprites/2nd-walk.8bit.pal")" -eq 512 ] || fail "make: 2nd-walk.8bit.pal"
[ "$(wc -c < "$work/make/build/sprites/2nd-walk.8bit.bin")" -eq $((32 * 6)) ] || fail "make: 2nd-walk.8bit.bin"
# The previews of quarvo-art's outputs are quarvo-art's own: its rule, whose
# stem (walk) is the shortest, not quarvo-preview's from the binary file
# (walk.4bit), even with a width given; drawn with the flags set for the
# data's pattern and the scale set for the preview, they are the frames as
# make_sprite.py draws them, in every format. The data files are left as
# they were, and none of the preview's run is left behind.
same_picture() { # the same size and pixels, every fully transparent pixel taken as (0, 0, 0, 0)
  "$python" - "$1" "$2" <<'PY'
import sys
from PIL import Image
def pixels(path):
    im = Image.open(path).convert("RGBA")
    return im.size, [p if p[3] else (0, 0, 0, 0) for p in im.getdata()]
sys.exit(0 if pixels(sys.argv[1]) == pixels(sys.argv[2]) else 1)
PY
}
preview_goals=(build/sprites/walk.4bit.preview.png build/sprites/walk.8bit.preview.png
               build/sprites/walk.rgb.preview.png)
make "${make_args[@]}" -n build/sprites/walk.4bit.preview.png QUARVO_PREVIEW_WIDTH=32 > "$work/preview.log" 2>&1 ||
  { cat "$work/preview.log"; fail "make -n: the 4-bit preview"; }
grep -qxF "$prefix/bin/quarvo-art -f 4bit -e bin -o build/sprites/walk.4bit.preview.png.bin -p build/sprites/walk.4bit.preview.png --scale=1 --frame=13x6 -- art/walk.png" \
  "$work/preview.log" || { cat "$work/preview.log"; fail "make: the command line of walk.4bit.preview.png"; }
if grep -q quarvo-preview "$work/preview.log"; then fail "make: quarvo-preview drew a 4-bit preview"; fi
cp -p "$work/make/build/sprites/walk.4bit.bin" "$work/walk.4bit.bin.before"
make "${make_args[@]}" "${preview_goals[@]}" QUARVO_PREVIEW_WIDTH=32 > "$work/preview.log" 2>&1 ||
  { cat "$work/preview.log"; fail "make: the previews of quarvo-art's outputs"; }
"$python" "$here/make_sprite.py" preview "$work/walk.preview.png"
"$python" "$here/make_sprite.py" preview "$work/walk.preview2.png" 2
for case in 4bit:walk.preview.png 8bit:walk.preview.png rgb:walk.preview2.png; do
  same_picture "$work/make/build/sprites/walk.${case%%:*}.preview.png" "$work/${case#*:}" ||
    fail "make: the preview of walk.${case%%:*} is not the sheet's frames"
done
cmp -s "$work/make/build/sprites/walk.4bit.bin" "$work/walk.4bit.bin.before" &&
  [ "$(stat -c %y "$work/make/build/sprites/walk.4bit.bin")" = "$(stat -c %y "$work/walk.4bit.bin.before")" ] ||
  fail "make: a preview wrote walk.4bit.bin"
for f in walk.8bit.bin walk.8bit.pal walk.rgb.bin; do
  [ ! -e "$work/make/build/sprites/$f" ] || fail "make: a preview left $f"
done
if compgen -G "$work/make/build/sprites/*.preview.png.*" >/dev/null; then
  fail "make: a preview left its run's data: $(ls "$work/make/build/sprites/"*.preview.png.*)"
fi
# Per-target settings: the sprite mode (the opaque image has no transparent
# word) and the preview's width and scale.
"$prefix/bin/quarvo-png" "$work/make/art/hero.png" "$work/opaque.bin" FALSE BIN >/dev/null
cmp -s "$work/make/build/png/opaque.bin" "$work/opaque.bin" || fail "make: QUARVO_SPRITE per target"
cmp -s "$work/make/build/png/copied.bin" "$work/make/build/png/hero.bin" ||
  fail "make: a PNG made by the project's own pattern rule"
"$python" -c 'import sys; from PIL import Image; print("%dx%d" % Image.open(sys.argv[1]).size)' \
  "$work/make/build/png/hero.preview.png" | grep -qx 48x32 || fail "make: the preview's size"
# A preview needs the image's width.
if make "${make_args[@]}" build/level/tiles.preview.png > "$work/preview.log" 2>&1; then
  fail "make: a preview without QUARVO_PREVIEW_WIDTH"
fi
grep -q "needs QUARVO_PREVIEW_WIDTH" "$work/preview.log" || { cat "$work/preview.log"; fail "make: preview message"; }
# Nothing to do the second time; a new program makes its outputs again.
up_to_date build/png/hero.bin build/image.bin build/png/hero.preview.png || fail "make: not up to date"
art_goals=(build/sprites/walk.4bit.c build/sprites/walk.4bit.h build/sprites/walk.4bit.bin
           build/sprites/walk.4bit.pal build/png/hero.rgb.bin)
up_to_date "${art_goals[@]}" sprite4 || fail "make: quarvo-art's outputs not up to date"
up_to_date "${preview_goals[@]}" || fail "make: quarvo-art's previews not up to date"
# A file of a run that is lost is made again, by the one run (the header
# asked for alone, the palette alone); a newer sheet makes its files again,
# and nothing else.
rm "$work/make/build/sprites/walk.4bit.h" "$work/make/build/sprites/walk.4bit.pal"
make "${make_args[@]}" build/sprites/walk.4bit.h build/sprites/walk.4bit.pal > "$work/art.log" 2>&1 ||
  { cat "$work/art.log"; fail "make: the lost header and palette"; }
[ "$(grep -c quarvo-art "$work/art.log")" -eq 2 ] || { cat "$work/art.log"; fail "make: not two runs for the lost files"; }
cmp -s "$work/make/build/sprites/walk.4bit.pal" "$work/walk.pal" || fail "make: walk.4bit.pal made again"
grep -q "^#define WALK_FRAMES 2$" "$work/make/build/sprites/walk.4bit.h" || fail "make: walk.4bit.h made again"
up_to_date "${art_goals[@]}" || fail "make: quarvo-art's outputs not up to date after the lost files"
touch "$work/make/art/walk.png"
for goal in build/sprites/walk.4bit.c build/sprites/walk.4bit.h build/sprites/walk.4bit.bin sprite4 \
            "${preview_goals[@]}"; do
  if up_to_date "$goal"; then fail "make: a newer walk.png remakes no $goal"; fi
done
up_to_date build/png/hero.rgb.bin build/png/hero.bin || fail "make: a newer walk.png remakes hero's"
make "${make_args[@]}" > "$work/art.log" 2>&1 || { cat "$work/art.log"; fail "make after a newer walk.png"; }
[ "$(grep -c quarvo-art "$work/art.log")" -eq 2 ] || { cat "$work/art.log"; fail "make: not two runs for walk.png"; }
grep -qxF "$art_c" "$work/art.log" || fail "make: walk.4bit.c was not made again"
grep -q "^sprite4: .*as expected" "$work/art.log" || fail "make: sprite4 after a newer walk.png"
up_to_date "${art_goals[@]}" sprite4 || fail "make: not up to date after a newer walk.png"
make "${make_args[@]}" "${preview_goals[@]}" > "$work/preview.log" 2>&1 ||
  { cat "$work/preview.log"; fail "make: the previews after a newer walk.png"; }
[ "$(grep -c quarvo-art "$work/preview.log")" -eq 3 ] || { cat "$work/preview.log"; fail "make: not three runs for the previews"; }
up_to_date "${preview_goals[@]}" || fail "make: the previews not up to date after a newer walk.png"
touch "$prefix/bin/quarvo-art"
for goal in "${art_goals[@]}" "${preview_goals[@]}"; do
  if up_to_date "$goal"; then fail "make: a new quarvo-art remakes no $goal"; fi
done
up_to_date build/png/hero.bin build/image.bin || fail "make: a new quarvo-art remakes another's output"
touch "$prefix/bin/quarvo-png"
if up_to_date build/png/hero.bin; then fail "make: a new quarvo-png remakes nothing"; fi
up_to_date build/image.bin || fail "make: a new quarvo-png remakes a raw image's output"
touch "$prefix/bin/quarvo-preview"
if up_to_date build/png/hero.preview.png; then fail "make: a new quarvo-preview remakes nothing"; fi
touch "$prefix/bin/quarvo"
if up_to_date build/image.bin; then fail "make: a new quarvo remakes nothing"; fi
make "${make_args[@]}" > "$work/remake.log" 2>&1 || { cat "$work/remake.log"; fail "make after the new programs"; }
grep -qxF "$prefix/bin/quarvo-png art/hero.png build/png/hero.bin TRUE BIN" "$work/remake.log" ||
  fail "make: hero.bin was not made again"
# A failure of the tool stops the build and leaves no target behind.
: > "$work/make/art/empty.raw"
if make "${make_args[@]}" build/empty.bin >/dev/null 2>&1; then
  fail "make succeeded on an empty image"
fi
[ ! -e "$work/make/build/empty.bin" ] || fail "make left build/empty.bin behind"
# Nor does any other recipe that fails.
if make "${make_args[@]}" half.txt >/dev/null 2>&1; then fail "half.txt was made"; fi
[ ! -e "$work/make/half.txt" ] || fail "make left half.txt behind: no .DELETE_ON_ERROR"
# A name given by the user, on the command line.
make "${make_args[@]}" build/image.c QUARVO_NAME=Picture -B >/dev/null 2>&1 || fail "QUARVO_NAME"
grep -q "unsigned short Picture\[\]" "$work/make/build/image.c" || fail "QUARVO_NAME was not used"

# Default names from awkward stems: what the rules once computed with sed,
# byte for byte, and the input path written whole into the comment.
mkdir "$work/make/stems"
stems=(hero-walk 2nd.title 'big sprite' é 日本 "it's" 'say "hi"' 'x$y' '50%' 'a;b' '(p)' '#h'
       'back\slash' 'st*r' 'q?' '[b]' 'a&b' 'a|b' '<a>' '{c}' 'tick`' 'x^y' '~t' 'bang!' 'c,d'
       'at@x' 'tab	x' $'cr\rx' $'vt\vx' $'ff\fx' 9lives _ok)
goals=()
for stem in "${stems[@]}"; do
  printf '\xf8\x00\x00' > "$work/make/stems/$stem.raw"
  goals+=("build/stems/$stem.c")
done
make "${make_args[@]}" -f Makefile -f - "${goals[@]}" > "$work/names.log" 2>&1 \
  <<< '$(eval $(call quarvo_rules,build/stems,stems))' || { cat "$work/names.log"; fail "make: awkward names"; }
for stem in "${stems[@]}"; do
  expected=$(printf '%s' "$stem" | LC_ALL=C sed -e 's/[^A-Za-z0-9_]/_/g' -e 's/^[0-9]/_&/')
  c="$work/make/build/stems/$stem.c"
  [ "$(sed -n 3p "$c")" = "unsigned short $expected[]	=" ] ||
    fail "make: the name of \"$stem\": $(sed -n 3p "$c"), not $expected"
  [ "$(head -1 "$c")" = "// Source File: stems/${stem//$'\r'/\\r}.raw" ] || fail "make: the comment of \"$stem\""
done

# The rules beside the sources, asked for.
make "${make_args[@]}" -f beside.mk > "$work/beside.log" 2>&1 || { cat "$work/beside.log"; fail "make -f beside.mk"; }
grep -q "^binary image: 1200 words" "$work/beside.log" || fail "beside.mk: no check of 1200 words"
grep -q "^binary image: 384 words" "$work/beside.log" || fail "beside.mk: no check of the PNG"
[ -f "$work/make/image.c" ] && [ -f "$work/make/art/hero.preview.png" ] || fail "beside.mk: outputs"
cmp -s "$work/make/art/hero.rgb.bin" "$work/make/art/hero.bin" || fail "beside.mk: art/hero.rgb.bin"
if grep -q mkdir "$work/beside.log"; then fail "beside.mk: a folder was made beside the sources"; fi
# quarvo-art's preview of the 16-bit words beside its source, as quarvo-art
# itself draws it, and no file of its run's data beside it.
"$prefix/bin/quarvo-art" -o "$work/hero.rgb.bin" -p "$work/hero.rgb.preview.png" "$work/make/art/hero.png"
same_picture "$work/make/art/hero.rgb.preview.png" "$work/hero.rgb.preview.png" ||
  fail "beside.mk: art/hero.rgb.preview.png is not quarvo-art's preview"
if compgen -G "$work/make/art/hero.rgb.preview.png.*" >/dev/null; then
  fail "beside.mk: the preview left files: $(ls "$work/make/art/hero.rgb.preview.png."*)"
fi

# A project in a folder whose name has a blank, as C:/Saturn Dev/ on
# Windows: the rules included by a relative path find the tools beside them
# (Make's functions cannot take a blank); included by a path that holds
# one, they stop and say to set QUARVO_BIN, and with it set they work.
echo "== Make, in a folder with a blank"
blank="$work/Saturn Dev"
mkdir -p "$blank/game/art"
cp -R "$prefix" "$blank/tools"
"$python" "$here/make_sprite.py" png "$blank/game/art/walk.png"
printf '\xf8\x00\x00\x00\xf8\x00' > "$blank/game/art/dot.raw"
cat > "$blank/game/Makefile" <<'MAKEFILE'
include $(RULES)
$(eval $(call quarvo_rules,build,art))
build/walk.4bit.%: QUARVO_ART_FLAGS = --frame=13x6
all: build/walk.4bit.c build/dot.bin
MAKEFILE
make -C "$blank/game" RULES=../tools/share/quarvo/quarvo.mk > "$work/blank.log" 2>&1 ||
  { cat "$work/blank.log"; fail "make in a folder with a blank"; }
grep -q "^\.\./tools/share/quarvo/\.\./\.\./bin/quarvo-art -f 4bit" "$work/blank.log" ||
  { cat "$work/blank.log"; fail "make in a folder with a blank: not the tools beside the rules"; }
cmp -s "$blank/game/build/dot.bin" <(printf '\x80\x1f\x83\xe0') || fail "make in a folder with a blank: dot.bin"
rm -rf "$blank/game/build"
escaped_rules="$(printf '%s' "$blank" | sed 's/ /\\ /g')/tools/share/quarvo/quarvo.mk"
if make -C "$blank/game" "RULES=$escaped_rules" > "$work/blank.log" 2>&1; then
  fail "make with the rules by a path with a blank did not stop"
fi
grep -q "quarvo.mk: the path it was included by has a blank.*set QUARVO_BIN" "$work/blank.log" ||
  { cat "$work/blank.log"; fail "make with the rules by a path with a blank: no message"; }
make -C "$blank/game" "RULES=$escaped_rules" QUARVO_BIN=../tools/bin > "$work/blank.log" 2>&1 ||
  { cat "$work/blank.log"; fail "make with QUARVO_BIN"; }
[ -f "$blank/game/build/walk.4bit.h" ] || fail "make with QUARVO_BIN: no walk.4bit.h"
if make -C "$blank/game" "RULES=../tools/share/quarvo/quarvo.mk" QUARVO_BIN=nowhere > "$work/blank.log" 2>&1; then
  fail "make with a QUARVO_BIN that holds no tools did not stop"
fi
grep -q "QUARVO_BIN is nowhere, which holds no quarvo" "$work/blank.log" || fail "QUARVO_BIN: no message"

# The binary rule as the header's only rule: one run of quarvo-art makes the
# data, its palette and the header (of the numbers alone), and the C rule
# makes the C file alone.
echo "== Make, headers of binary data"
mkdir -p "$work/binhead/art"
cp "$blank/game/art/walk.png" "$work/binhead/art/"
cat > "$work/binhead/Makefile" <<MAKEFILE
include $prefix/share/quarvo/quarvo.mk
\$(eval \$(call quarvo_rules,build,art,bin-headers))
build/walk.%: QUARVO_ART_FLAGS = --frame=13x6
MAKEFILE
make -C "$work/binhead" build/walk.4bit.h > "$work/binhead.log" 2>&1 ||
  { cat "$work/binhead.log"; fail "bin-headers: make build/walk.4bit.h"; }
[ "$(grep -c 'quarvo-art' "$work/binhead.log")" = 1 ] || { cat "$work/binhead.log"; fail "bin-headers: not one run"; }
for f in walk.4bit.bin walk.4bit.pal walk.4bit.h; do
  [ -f "$work/binhead/build/$f" ] || fail "bin-headers: no $f"
done
[ ! -e "$work/binhead/build/walk.4bit.c" ] || fail "bin-headers: a C file nobody asked for"
if grep -q extern "$work/binhead/build/walk.4bit.h"; then fail "bin-headers: the header declares C data"; fi
make -C "$work/binhead" -j4 build/walk.4bit.c build/walk.4bit.h build/walk.8bit.h > "$work/binhead.log" 2>&1 ||
  { cat "$work/binhead.log"; fail "bin-headers: the C file beside"; }
grep -q "quarvo-art -f 4bit -e c -n walk -o build/walk.4bit.c" "$work/binhead.log" ||
  { cat "$work/binhead.log"; fail "bin-headers: the C rule wrote a header"; }
rm -f "$work/binhead/build/walk.4bit.h"
make -C "$work/binhead" build/walk.4bit.h > "$work/binhead.log" 2>&1
grep -q -- "-e bin -H" "$work/binhead.log" || { cat "$work/binhead.log"; fail "bin-headers: a lost header not made by the binary rule"; }

# A cross build for the Saturn with the SH compiler, whose toolchain file
# keeps package searches in the target's root: the package is found with
# NO_CMAKE_FIND_ROOT_PATH, and the arrays the SH compiler lays out are the
# binary files' bytes.
if command -v sh4-linux-gnu-gcc >/dev/null && command -v sh4-linux-gnu-objcopy >/dev/null; then
  echo "== CMake, a cross build with the SH compiler"
  src="$work/cross-src"
  out="$work/cross"
  mkdir -p "$src/sysroot"
  cp "$here/cross/CMakeLists.txt" "$here/cross/sh-saturn.cmake" "$here/cross/game.c" \
    "$here/make_sprite.py" "$src/"
  cmake -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$src/sh-saturn.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" -DPYTHON="$python" > "$work/cross.log" 2>&1 ||
    { cat "$work/cross.log"; fail "cross: cmake configure"; }
  cmake --build "$out" > "$work/cross.log" 2>&1 || { cat "$work/cross.log"; fail "cross: cmake build"; }
  object=$(find "$out" -name 'walk.4bit.c.o*' | head -1)
  [ -n "$object" ] || fail "cross: the sprite was not compiled into the game"
  sh4-linux-gnu-objcopy -O binary -j .rodata.walk "$object" "$work/walk-section.bin"
  cmp -s "$work/walk-section.bin" "$out/disc/walk.bin" ||
    fail "cross: the SH compiler's array is not the binary file"
  sh4-linux-gnu-objcopy -O binary -j .rodata.walkPalette "$object" "$work/walk-palette.bin"
  cmp -s "$work/walk-palette.bin" "$out/disc/walk.pal" ||
    fail "cross: the SH compiler's palette is not the palette file"
  # Without NO_CMAKE_FIND_ROOT_PATH the package is not found: the reason the
  # README gives that form.
  sed 's/ NO_CMAKE_FIND_ROOT_PATH//' "$src/CMakeLists.txt" > "$src/plain.txt" && mv "$src/plain.txt" "$src/CMakeLists.txt"
  if cmake -S "$src" -B "$work/cross-plain" -DCMAKE_TOOLCHAIN_FILE="$src/sh-saturn.cmake" \
       -DCMAKE_PREFIX_PATH="$prefix" -DPYTHON="$python" > "$work/cross-plain.log" 2>&1; then
    fail "cross: find_package(Quarvo) found the package inside the target's root"
  fi
else
  [ "${CI:-}" = true ] && fail "sh4-linux-gnu-gcc is missing"
  echo "(sh4-linux-gnu-gcc is not installed: the cross build is not tried)"
fi

# Touches FILE until it is newer than each of the other files: a touch in
# the same tick of the clock as their writing would leave it no newer.
touch_newer() {
  local file=$1 other
  shift
  touch "$file"
  for other; do
    until [ "$file" -nt "$other" ]; do touch "$file"; done
  done
}

for generator in "Unix Makefiles" Ninja; do
  if [ "$generator" = Ninja ] && ! command -v ninja >/dev/null; then
    [ "${CI:-}" = true ] && fail "ninja is missing"
    echo "(ninja is not installed: the Ninja generator is not tried)"
    continue
  fi
  echo "== CMake, $generator"
  src="$work/cmake-src"
  out="$work/cmake-$(echo "$generator" | tr -d ' ')"
  rm -rf "$src"
  mkdir "$src"
  cp "$here/cmake/CMakeLists.txt" "$here"/*.c "$here/make_png.py" "$here/make_sprite.py" "$src/"
  "$python" "$here/make_level.py" "$src/art"
  cmake -S "$src" -B "$out" -G "$generator" \
    -DCMAKE_PREFIX_PATH="$prefix" -DPYTHON="$python" >/dev/null || fail "cmake configure"
  cmake --build "$out" > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "cmake build"; }
  [ -f "$out/sub/dir/image.bin" ] || fail "$generator: no sub/dir/image.bin"
  "$out/check" "$out/sub/dir/image.bin" | tee "$work/cmake-check.log"
  "$out/walk" "$out/sub/dir/image.bin" >/dev/null || fail "$generator: hero_walk"
  "$out/sprite" "$out/png/hero.bin" | grep -q "^binary image: 384 words" || fail "$generator: PNG"
  [ -f "$out/raw.bin" ] || fail "$generator: TARGET walk did not make raw.bin"
  # Both builds converted the same image: the same words.
  [ "$(grep "^binary image: 1200" "$work/make.log")" = "$(tail -1 "$work/cmake-check.log")" ] ||
    fail "Make and CMake differ"
  # SPRITE as CMake's booleans, TYPE in any case, inputs by suffix in any
  # case: the words of the command line's TRUE and FALSE.
  "$prefix/bin/quarvo-png" "$out/hero.png" "$work/on.bin" TRUE BIN >/dev/null
  "$prefix/bin/quarvo-png" "$out/hero.png" "$work/off.bin" FALSE BIN >/dev/null
  for f in ON YES true 1 Y; do cmp -s "$out/sprites/$f.bin" "$work/on.bin" || fail "$generator: SPRITE $f"; done
  for f in OFF NO false 0 N; do cmp -s "$out/sprites/$f.bin" "$work/off.bin" || fail "$generator: SPRITE $f"; done
  cmp -s "$out/png/hero.bin" "$work/on.bin" || fail "$generator: TYPE Bin"
  cmp -s "$out/png/upper.bin" "$work/on.bin" || fail "$generator: HERO.PNG"
  # A changed input is converted again, and so is everything a new program
  # makes.
  touch "$src/gen.c"
  cmake --build "$out" > "$work/rebuild.log" 2>&1
  grep -q "Converting .*image.raw" "$work/rebuild.log" || fail "$generator: no rebuild"
  touch "$prefix/bin/quarvo-png"
  cmake --build "$out" > "$work/rebuild.log" 2>&1
  grep -q "Converting .*hero.png to .*png/hero.bin" "$work/rebuild.log" || fail "$generator: no rebuild for a new quarvo-png"
  # quarvo_add_art: the 4-bit sheet checked in C, its binary files as
  # make_sprite.py works them out with a header of the numbers alone, and
  # 16-bit words that are quarvo-png's.
  "$out/sprite4" | grep -q "^sprite4: 2 frames of 16 x 6, 128 bytes, 16 palette words: as expected" ||
    fail "$generator: sprite4"
  # The default names are Make's: walk.8bit.c's are walk and WALK_WIDTH, as
  # sprite8.c (which the Make project compiles too) has them; the format is
  # taken off in any case, and the rest made a C identifier.
  cmake --build "$out" --target sprite8 > "$work/sprite8.log" 2>&1 ||
    { cat "$work/sprite8.log"; fail "$generator: sprite8, with walk.8bit.c's default names"; }
  "$out/sprite8" | grep -q "^sprite8: 2 frames of 16 x 6, 192 bytes, 256 palette words: as expected" ||
    fail "$generator: sprite8"
  grep -q "^#define _2ND_WALK_WIDTH 32$" "$out/sprites/2nd-walk.RGB.h" ||
    fail "$generator: the default names of sprites/2nd-walk.RGB.c"
  cmp -s "$out/art/bin/walk.bin" "$work/walk.bin" || fail "$generator: art/bin/walk.bin"
  cmp -s "$out/art/bin/walk.pal" "$work/walk.pal" || fail "$generator: art/bin/walk.pal"
  grep -q "^#define WALK_FRAME_BYTES 64$" "$out/art/bin/walk.h" || fail "$generator: art/bin/walk.h"
  if grep -q "extern" "$out/art/bin/walk.h"; then fail "$generator: art/bin/walk.h declares arrays"; fi
  cmp -s "$out/art/hero.rgb.bin" "$work/on.bin" || fail "$generator: art/hero.rgb.bin"
  [ ! -e "$out/art/hero.rgb.pal" ] || fail "$generator: a palette for 16-bit words"
  # Up to date: nothing is converted. A newer sheet makes its files again
  # (one run each for the C file with its header and for the binary files)
  # and sprite4 anew; a new quarvo-art makes all of its files again.
  cmake --build "$out" > "$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log"; fail "$generator: build again"; }
  if grep -q "Converting" "$work/rebuild.log"; then cat "$work/rebuild.log"; fail "$generator: converted when up to date"; fi
  # A lost header or palette is an output made again.
  rm "$out/art/walk.4bit.h" "$out/art/bin/walk.pal"
  cmake --build "$out" > "$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log"; fail "$generator: build after lost files"; }
  grep -q "^#define WALK_FRAMES 2$" "$out/art/walk.4bit.h" || fail "$generator: art/walk.4bit.h not made again"
  cmp -s "$out/art/bin/walk.pal" "$work/walk.pal" || fail "$generator: art/bin/walk.pal not made again"
  touch "$out/walk.png"
  cmake --build "$out" > "$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log"; fail "$generator: build after a newer walk.png"; }
  [ "$(grep -c "Converting .*walk.png" "$work/rebuild.log")" -eq 2 ] ||
    { cat "$work/rebuild.log"; fail "$generator: not two runs for a newer walk.png"; }
  grep -q "Converting .*walk.png to .*art/walk.4bit.c" "$work/rebuild.log" || fail "$generator: walk.4bit.c not made again"
  grep -q "Linking C executable sprite4" "$work/rebuild.log" || fail "$generator: sprite4 not linked again"
  if grep -q "hero.rgb.bin" "$work/rebuild.log"; then fail "$generator: a newer walk.png made hero.rgb.bin"; fi
  touch "$prefix/bin/quarvo-art"
  cmake --build "$out" > "$work/rebuild.log" 2>&1
  [ "$(grep -c "Converting .*(quarvo-art" "$work/rebuild.log")" -eq 3 ] ||
    { cat "$work/rebuild.log"; fail "$generator: a new quarvo-art did not make its three runs again"; }
  if grep -q "Converting .*hero.png to .*png/hero.bin" "$work/rebuild.log"; then
    fail "$generator: a new quarvo-art made quarvo-png's output again"
  fi
  # Colours: the palette made for both images is the sprites' own; a cell
  # background of 5 colours with its map, and a bitmap.
  cmake --build "$out" --target colours_both -j 4 > "$work/colours.log" 2>&1 ||
    { cat "$work/colours.log"; fail "$generator: the targets colours and colours_too"; }
  [ "$(grep -c "Making the palette .*enemies.pal" "$work/colours.log")" -eq 1 ] ||
    { cat "$work/colours.log"; fail "$generator: the shared palette not made once"; }
  [ "$(wc -c < "$out/colours/enemies.pal")" -eq 32 ] || fail "$generator: colours/enemies.pal"
  for f in walk hero; do
    cmp -s "$out/colours/$f.pal" "$out/colours/enemies.pal" || fail "$generator: colours/$f.pal is not the shared palette"
  done
  "$python" -c 'import sys, struct; d = open(sys.argv[1], "rb").read()
sys.exit(0 if len([w for w in struct.unpack(">%dH" % (len(d) // 2), d) if w]) <= 5 else 1)' \
    "$out/colours/hero.cells.pal" || fail "$generator: colours/hero.cells.pal has more than 5 colours"
  [ -s "$out/colours/hero.cells.map" ] || fail "$generator: no colours/hero.cells.map"
  # walk.png's three opaque Saturn colours but the key, 16,32,248.
  "$python" -c 'import sys, struct; d = open(sys.argv[1], "rb").read()
w = [x for x in struct.unpack(">%dH" % (len(d) // 2), d) if x]
sys.exit(0 if len(w) == 2 and 0x8000 | 2 | 4 << 5 | 31 << 10 not in w else 1)' "$out/colours/keyed.pal" ||
    fail "$generator: KEY of quarvo_add_palette"
  grep -q "^#define HERO_BITMAP_BITMAP_WIDTH 512$" "$out/colours/hero.bitmap.h" || fail "$generator: colours/hero.bitmap.h"
  # An image of the set changed: the palette is made again, and every
  # output drawn with it or from the image.
  touch "$out/walk.png"
  cmake --build "$out" --target colours_both -j 4 > "$work/colours.log" 2>&1 ||
    { cat "$work/colours.log"; fail "$generator: the target colours after a newer walk.png"; }
  [ "$(grep -c "Making the palette .*enemies.pal" "$work/colours.log")" -eq 1 ] ||
    { cat "$work/colours.log"; fail "$generator: the palette not made again, once"; }
  for f in colours/walk.bin colours/hero.bin; do
    grep -q "Converting .* to .*$f" "$work/colours.log" || { cat "$work/colours.log"; fail "$generator: $f not made again with the new palette"; }
  done
  if grep -q "hero.cells.bin" "$work/colours.log"; then fail "$generator: a newer walk.png made hero.cells.bin"; fi
  # Levels by quarvo_add_cells: a map made in Tiled with its layers named,
  # whose tile set is an external .tsx, and one character set of two
  # images, the files of each as quarvo-art makes them run by hand with the
  # same inputs; the level as C too, compiled into tiled, which checks its
  # arrays against the binary files. Up to date after; a newer tile set or
  # tile-set image (which only the run's dependency file names) makes both
  # forms of the level again, once, and not the set of images.
  cmake --build "$out" --target tiled > "$work/levels.log" 2>&1 ||
    { cat "$work/levels.log"; fail "$generator: the target tiled"; }
  hand="$work/levels-$(echo "$generator" | tr -d ' ')"
  mkdir -p "$hand/c"
  "$prefix/bin/quarvo-art" -l cells -f 4bit -H -o "$hand/level.bin" --layer=Ground --layer=Over \
    "$src/art/level.tmx" && "$prefix/bin/quarvo-art" -l cells -f 4bit -e c -H -o "$hand/c/level.c" \
    --layer=Ground --layer=Over "$src/art/level.tmx" && "$prefix/bin/quarvo-art" -l cells -f 8bit \
    --char=2x2 --reduce -o "$hand/rooms.bin" "$out/walk.png" "$out/hero.png" ||
    fail "$generator: quarvo-art, the levels by hand"
  level_files=(level.bin level.h level.pal level-Ground.map level-Over.map level.tiles level.anim
               c/level.c c/level.h)
  for f in "${level_files[@]}" rooms.bin rooms.pal rooms-walk.map rooms-hero.map; do
    cmp -s "$out/levels/$f" "$hand/$f" || fail "$generator: levels/$f is not quarvo-art's"
  done
  "$out/tiled" "$out/levels" > "$work/tiled.log" || { cat "$work/tiled.log"; fail "$generator: tiled"; }
  grep -q "^tiled: [0-9]* characters, 2 maps of 4 x 2, 3 tiles, 1 animated, the binary files': as expected" "$work/tiled.log" ||
    { cat "$work/tiled.log"; fail "$generator: tiled did not check the level"; }
  cmake --build "$out" --target tiled > "$work/levels.log" 2>&1 ||
    { cat "$work/levels.log"; fail "$generator: the target tiled again"; }
  if grep -q "Converting\|Building\|Linking" "$work/levels.log"; then
    cat "$work/levels.log"; fail "$generator: the levels made again when up to date"
  fi
  for newer in art/sets/ground.tsx art/sets/ground.png; do
    touch_newer "$src/$newer" "${level_files[@]/#/$out/levels/}"
    cmake --build "$out" --target tiled > "$work/levels.log" 2>&1 ||
      { cat "$work/levels.log"; fail "$generator: the target tiled after a newer $newer"; }
    for f in levels/level.bin levels/c/level.c; do
      [ "$(grep -c "Converting $f (quarvo-art" "$work/levels.log")" -eq 1 ] ||
        { cat "$work/levels.log"; fail "$generator: $f not made again, once, for a newer $newer"; }
    done
    grep -q "Linking C executable tiled" "$work/levels.log" || fail "$generator: tiled not linked again"
    if grep -q "rooms" "$work/levels.log"; then fail "$generator: a newer $newer made the set of images"; fi
    cmake --build "$out" --target tiled > "$work/levels.log" 2>&1 ||
      { cat "$work/levels.log"; fail "$generator: the target tiled after a newer $newer, again"; }
    if grep -q "Converting" "$work/levels.log"; then
      cat "$work/levels.log"; fail "$generator: the levels not up to date after a newer $newer"
    fi
  done
done

# Calls that must stop the configure with a message that says what is wrong.
if [ "$install" = prefix ]; then
  echo "== CMake, calls of quarvo_add_image and quarvo_add_art that fail"
  bad_calls=(
    'quarvo_add_image(OUTPUT x.c INPUT art/x.jpg SPRITE ON TYPE C)'           'INPUT art/x.jpg is neither a PNG image'
    'quarvo_add_image(x.bin art/x.BMP TRUE BIN)'                              'INPUT art/x.BMP is neither a PNG image'
    'quarvo_add_image(OUTPUT x.bin INPUT x.png SPRITE ON TYPE binary)'        'TYPE is "binary"; it must be BIN'
    'quarvo_add_image(x.c x.png TRUE jpg)'                                    'TYPE is "jpg"; it must be BIN'
    'quarvo_add_image(OUTPUT x.c INPUT x.png SPRITE maybe TYPE C)'            'SPRITE is "maybe"; it must be a boolean'
    'quarvo_add_image(OUTPUT x.c INPUT x.png TYPE C)'                         'SPRITE is missing'
    'quarvo_add_image(INPUT x.png SPRITE ON TYPE C)'                          'OUTPUT is missing'
    'quarvo_add_image(OUTPUT x.c INPUT x.png SPRITE ON TYPE C NAME)'          'NAME has no value'
    'quarvo_add_image(x.c x.png TRUE)'                                        'as <output> <input> <sprite> <type>'
    'quarvo_add_image(x.c x.png TRUE C TYPE BIN)'                             'TYPE is given both by position and as a keyword'
    'quarvo_add_image(OUTPUT x.c INPUT x.png SPRITE ON TYPE C TARGET game)'   'TARGET game is not a target'
    'file(WRITE ${CMAKE_BINARY_DIR}/sub/CMakeLists.txt "add_custom_target(game)")
     add_subdirectory(${CMAKE_BINARY_DIR}/sub sub)
     quarvo_add_image(OUTPUT x.c INPUT x.png SPRITE ON TYPE C TARGET game)' 'a target of its own folder'
    'quarvo_add_art(OUTPUT x.c INPUT art/x.jpg)'                               'INPUT art/x.jpg is not a PNG image'
    'quarvo_add_art(OUTPUT x.c INPUT x.png FORMAT 16bit)'                      'FORMAT is "16bit"; it must be rgb'
    'quarvo_add_art(OUTPUT x.c INPUT x.png FORMAT 4bit HEADER maybe)'          'HEADER is "maybe"; it must be a boolean'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png NO_PAD sometimes)'                'NO_PAD is "sometimes"; it must be a boolean'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png NO_END_CODES 2)'                  'NO_END_CODES is "2"; it must be a boolean'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png BLACK_TRANSPARENT black)'         'BLACK_TRANSPARENT is "black"; it must be a boolean'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FRAME 32)'                        'FRAME is "32"; it must be the frame'"'"'s width and height'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FRAME 0x8)'                       'FRAME is "0x8"; it must be'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FRAME 65536x8)'                   'FRAME is "65536x8"; it must be'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FRAME 8x999999)'                  'FRAME is "8x999999"; it must be'
    'quarvo_add_art(OUTPUT x.c INPUT x.png NAME int)'                          'NAME is "int"; it must be a C identifier'
    'quarvo_add_art(OUTPUT x.c INPUT x.png NAME typeof)'                       'NAME is "typeof"; it must be a C identifier'
    'quarvo_add_art(OUTPUT x.c INPUT x.png NAME __int128)'                     'NAME is "__int128"; it must be a C identifier'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png KEY "#FF00FF")'                   'KEY is "#FF00FF"; it must be a colour as six hexadecimal digits'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png KEY FF00F)'                       'KEY is "FF00F"; it must be'
    'quarvo_add_art(OUTPUT x.c INPUT x.png NAME 2nd)'                          'NAME is "2nd"; it must be a C identifier'
    'quarvo_add_art(OUTPUT x.h INPUT x.png HEADER ON)'                         'OUTPUT x.h has the name of the header or the palette'
    'quarvo_add_art(OUTPUT x.pal INPUT x.png FORMAT 8bit)'                     'OUTPUT x.pal has the name of the header or the palette'
    'quarvo_add_art(INPUT x.png FORMAT 4bit)'                                  'OUTPUT is missing'
    'quarvo_add_art(OUTPUT x.c)'                                               'INPUT is missing'
    'quarvo_add_art(OUTPUT x.c INPUT x.png FRAME)'                             'FRAME has no value'
    'quarvo_add_art(x.c x.png)'                                                '"x.c" is no keyword of quarvo_add_art'
    'quarvo_add_art(OUTPUT x.c INPUT x.png SPRITE ON)'                         '"SPRITE" is no keyword of quarvo_add_art'
    'quarvo_add_art(OUTPUT x.c INPUT x.png TARGET game)'                       'TARGET game is not a target'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png LAYOUT tiles)'                    'LAYOUT is "tiles"; it must be sprite'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FORMAT 4bit REDUCE maybe)'        'REDUCE is "maybe"; it must be a boolean'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FORMAT 4bit DITHER "none --reduce")' 'DITHER is "none --reduce"; see quarvo-art'"'"'s --dither'
    'quarvo_add_palette(OUTPUT p.pal FORMAT rgb INPUTS x.png)'                  'FORMAT is "rgb"; it must be 4bit or 8bit'
    'quarvo_add_palette(OUTPUT p.pal FORMAT 4bit)'                              'INPUTS is missing'
    'quarvo_add_palette(OUTPUT p.pal FORMAT 4bit INPUTS x.png y.gif)'           'INPUTS y.gif is not a PNG image'
    'quarvo_add_palette(OUTPUT p.pal FORMAT 4bit INPUTS x.png DITHER ordered)'  'DITHER is no keyword of quarvo_add_palette'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FORMAT 4bit REDUCE ON DITHER floyd)' 'DITHER is "floyd"; see quarvo-art'"'"'s --dither'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FORMAT 4bit LAYOUT cells CHAR 3x3)' 'CHAR is "3x3"; see quarvo-art'"'"'s --char'
    'quarvo_add_art(OUTPUT x.bin INPUT x.png FORMAT 4bit PALETTE shared.c)'     'PALETTE shared.c is C text, which quarvo-art does not read'
  )
  for ((i = 0; i < ${#bad_calls[@]}; i += 2)); do
    rm -rf "$work/bad"
    mkdir "$work/bad"
    printf 'cmake_minimum_required(VERSION 3.16)\nproject(Bad NONE)\nfind_package(Quarvo REQUIRED)\n%s\n' \
      "${bad_calls[i]}" > "$work/bad/CMakeLists.txt"
    if cmake -S "$work/bad" -B "$work/bad/build" -DCMAKE_PREFIX_PATH="$prefix" > "$work/bad.log" 2>&1; then
      fail "cmake took ${bad_calls[i]}"
    fi
    # CMake wraps long messages: compare with the lines joined.
    tr -s ' \n' ' ' < "$work/bad.log" | grep -qF "${bad_calls[i + 1]}" ||
      { cat "$work/bad.log"; fail "cmake: ${bad_calls[i]} did not say \"${bad_calls[i + 1]}\""; }
  done
fi

if [ -e "$work/shadow.log" ]; then cat "$work/shadow.log"; fail "a program on PATH was run"; fi
echo "integration ($install${shadowed:+, $shadowed}): OK"
