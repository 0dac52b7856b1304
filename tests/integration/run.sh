#!/usr/bin/env bash
# Uses an installed copy of the tools as a Saturn project would, with the
# Make rules and with the CMake package (Makefile and Ninja generators):
# raw images and a real PNG converted at build time, C arrays linked into
# programs that check them against the binary images, default array names
# from awkward file stems, outputs in folders that do not exist yet, failed
# recipes that leave no target, rebuilds when an input changes.
#
#   bash tests/integration/run.sh BUILD_DIR INSTALL PYTHON
#
# INSTALL is how the copy is installed:
#   prefix     cmake --install into a temporary prefix
#   relocated  the same prefix moved elsewhere afterwards
#   deb        the Debian package, unpacked with dpkg -x
# PYTHON is a Python 3 with Pillow, for the PNG.
set -euo pipefail
build=$(cd "$1" && pwd)
install=$2
python=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-integration-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL ($install): $*" >&2; exit 1; }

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
for f in bin/quarvo bin/quarvo-png bin/quarvo-preview share/quarvo/quarvo.mk; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for page in quarvo quarvo-png quarvo-preview; do
  [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "$page.1.gz is not installed"
done
ls "$prefix"/lib*/cmake/Quarvo/QuarvoConfig.cmake >/dev/null 2>&1 ||
  ls "$prefix"/lib/*/cmake/Quarvo/QuarvoConfig.cmake >/dev/null || fail "no QuarvoConfig.cmake"
if command -v man >/dev/null; then
  man -l "$prefix/share/man/man1/quarvo.1.gz" 2>/dev/null | grep -q "Saturn" || fail "man -l shows no page"
fi
# No other copy of the tools may be found on the way: only the one beside
# the rules.
path=/usr/local/bin:/usr/bin:/bin
if PATH=$path command -v quarvo >/dev/null; then
  fail "a quarvo on PATH would hide whether the rules find their own"
fi

echo "== Make"
mkdir "$work/make"
cp "$here/make/Makefile" "$here"/*.c "$here/make_png.py" "$work/make/"
make_args=(-C "$work/make" "QUARVO_MK=$prefix/share/quarvo/quarvo.mk" "PYTHON=$python")
PATH=$path make "${make_args[@]}" > "$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make"; }
grep -q "^binary image: 1200 words" "$work/make.log" || fail "make: no check of 1200 words"
grep -q "^binary image: 384 words" "$work/make.log" || fail "make: no check of the PNG"
grep -q "^names: 1200 1200 1200 words" "$work/make.log" || fail "make: default names"
grep -qF "$prefix/bin/quarvo 'image.raw'" "$work/make.log" || fail "make: the rules did not run the tool beside them"
grep -qF "$prefix/bin/quarvo-png 'art/hero.png'" "$work/make.log" || fail "make: quarvo-png not beside the rules"
head -1 "$work/make/image.c" | grep -qx "// Source File: image.raw" || fail "make: comment line"
[ -f "$work/make/build/level/tiles.bin" ] || fail "make: no build/level/tiles.bin"
grep -q "unsigned short _2nd_title\[\]" "$work/make/2nd.title.c" || fail "make: the name of 2nd.title"
# A failure of the tool stops the build and leaves no target behind.
: > "$work/make/empty.raw"
if PATH=$path make "${make_args[@]}" empty.bin >/dev/null 2>&1; then
  fail "make succeeded on an empty image"
fi
[ ! -e "$work/make/empty.bin" ] || fail "make left empty.bin behind"
# Nor does any other recipe that fails.
if PATH=$path make "${make_args[@]}" half.txt >/dev/null 2>&1; then fail "half.txt was made"; fi
[ ! -e "$work/make/half.txt" ] || fail "make left half.txt behind: no .DELETE_ON_ERROR"
# A file name given by the user: QUARVO_NAME per target.
PATH=$path make "${make_args[@]}" image.c QUARVO_NAME=Picture -B >/dev/null 2>&1 || fail "QUARVO_NAME"
grep -q "unsigned short Picture\[\]" "$work/make/image.c" || fail "QUARVO_NAME was not used"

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
  cp "$here/cmake/CMakeLists.txt" "$here"/*.c "$here/make_png.py" "$src/"
  PATH=$path cmake -S "$src" -B "$out" -G "$generator" \
    -DCMAKE_PREFIX_PATH="$prefix" -DPYTHON="$python" >/dev/null || fail "cmake configure"
  cmake --build "$out" > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "cmake build"; }
  [ -f "$out/sub/dir/image.bin" ] || fail "$generator: no sub/dir/image.bin"
  "$out/check" "$out/sub/dir/image.bin" | tee "$work/cmake-check.log"
  "$out/walk" "$out/sub/dir/image.bin" >/dev/null || fail "$generator: hero_walk"
  "$out/sprite" "$out/png/hero.bin" | grep -q "^binary image: 384 words" || fail "$generator: PNG"
  # Both builds converted the same image: the same words.
  [ "$(grep "^binary image: 1200" "$work/make.log")" = "$(tail -1 "$work/cmake-check.log")" ] ||
    fail "Make and CMake differ"
  # A changed input is converted again.
  touch "$src/gen.c"
  cmake --build "$out" > "$work/rebuild.log" 2>&1
  grep -q "Converting .*image.raw" "$work/rebuild.log" || fail "$generator: no rebuild"
done
echo "integration ($install): OK"
