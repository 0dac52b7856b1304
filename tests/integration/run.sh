#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and uses it as a Saturn
# project would: the Make rules and the CMake package each convert a raw
# image made at build time, link the C array into a program, and check it
# against the binary image of the same input.
#   bash tests/integration/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-integration-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quarvo share/man/man1/quarvo.1 share/quarvo/quarvo.mk; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
ls "$prefix"/lib*/cmake/Quarvo/QuarvoConfig.cmake >/dev/null || fail "no QuarvoConfig.cmake"
if command -v man >/dev/null; then
  man -l "$prefix/share/man/man1/quarvo.1" 2>/dev/null | grep -q "Saturn" || fail "man -l shows no page"
fi

echo "== Make"
mkdir "$work/make"
cp "$here/make/Makefile" "$here/gen.c" "$here/check.c" "$work/make/"
make -s -C "$work/make" QUARVO="$prefix/bin/quarvo" QUARVO_MK="$prefix/share/quarvo/quarvo.mk" \
  | tee "$work/make.log"
grep -q "^binary image: 1200 words" "$work/make.log" || fail "make: no check of 1200 words"
head -1 "$work/make/image.c" | grep -qx "// Source File: image.raw" || fail "make: comment line"
# A failure of the tool stops the build and leaves no target behind.
: > "$work/make/empty.raw"
if make -s -C "$work/make" QUARVO="$prefix/bin/quarvo" QUARVO_MK="$prefix/share/quarvo/quarvo.mk" \
     empty.bin >/dev/null 2>&1; then
  fail "make succeeded on an empty image"
fi
[ ! -e "$work/make/empty.bin" ] || fail "make left empty.bin behind"

echo "== CMake"
mkdir "$work/cmake"
cp "$here/cmake/CMakeLists.txt" "$here/gen.c" "$here/check.c" "$work/cmake/"
cmake -S "$work/cmake" -B "$work/cmake/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake/build" >/dev/null
"$work/cmake/build/check" "$work/cmake/build/image.bin" | tee "$work/cmake.log"

# Both builds converted the same image: the same words.
[ "$(tail -1 "$work/make.log")" = "$(tail -1 "$work/cmake.log")" ] || fail "Make and CMake differ"
# A changed input is converted again.
touch "$work/cmake/gen.c"
cmake --build "$work/cmake/build" > "$work/rebuild.log" 2>&1
grep -q "Converting .*image.raw" "$work/rebuild.log" || fail "no rebuild"
echo "integration: OK"
