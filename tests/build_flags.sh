#!/usr/bin/env bash
# The project builds and its tools run with the flags a user or a
# distribution passes, not only with its own: each configuration below is
# built (the tools only) and every tool converts a sample. The link is
# found out by probes (cmake/link.cmake): a sanitizer's runtime needs the
# usual dynamic link, and a static PIE built with it would crash before
# main or not link at all.
#
#   bash tests/build_flags.sh SOURCE_DIR [CONFIGURATION...]
#
# With no configuration named, all of them; each line says what it found.
set -euo pipefail
src=$(cd "$1" && pwd)
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-flags-XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)

have() { command -v "$1" >/dev/null 2>&1; }
# Debian's hardening flags, as a package build passes them.
hardening() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"
}

configure() { # name, then the configure's arguments and environment
  local name=$1
  shift
  case $name in
    asan-gcc)
      CXX=g++ cmake -S "$src" -B "$work/$name" -DBUILD_TESTING=OFF -DQUARVO_COMPANIONS=ON \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined" ;;
    asan-clang)
      CXX=clang++ cmake -S "$src" -B "$work/$name" -DBUILD_TESTING=OFF -DQUARVO_COMPANIONS=ON \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address" ;;
    tsan)
      CXX=g++ cmake -S "$src" -B "$work/$name" -DBUILD_TESTING=OFF -DQUARVO_COMPANIONS=ON \
        "-DCMAKE_CXX_FLAGS=-fsanitize=thread" ;;
    coverage)
      CXX=g++ cmake -S "$src" -B "$work/$name" -DBUILD_TESTING=OFF -DQUARVO_COMPANIONS=ON \
        "-DCMAKE_CXX_FLAGS=--coverage" ;;
    hardening)
      CXX=g++ cmake -S "$src" -B "$work/$name" -DBUILD_TESTING=OFF -DQUARVO_COMPANIONS=ON \
        -DCMAKE_BUILD_TYPE=None \
        "-DCMAKE_CXX_FLAGS=$(hardening CPPFLAGS) $(hardening CXXFLAGS)" \
        "-DCMAKE_EXE_LINKER_FLAGS=$(hardening LDFLAGS)" ;;
  esac
}

check() { # name: build it, run every tool on a sample
  local name=$1 tree=$work/$1 log=$work/$1.log
  case $name in
    asan-clang) have clang++ || { echo "$name: skipped: no clang++"; return 0; } ;;
    hardening) have dpkg-buildflags || { echo "$name: skipped: no dpkg-buildflags"; return 0; } ;;
  esac
  configure "$name" >"$log" 2>&1 || { cat "$log"; echo "FAIL: $name does not configure"; return 1; }
  cmake --build "$tree" -j "$jobs" >>"$log" 2>&1 || { tail -30 "$log"; echo "FAIL: $name does not build"; return 1; }
  local link
  link=$(sed -n 's/^-- Quarvo: static PIE executables: //p' "$log")
  local out=$work/$name-out
  mkdir -p "$out"
  (
    cd "$out"
    # ASan's leak check needs ptrace-like rights that some containers lack;
    # the leaks are the unit suite's business, the start here.
    export ASAN_OPTIONS=detect_leaks=0
    "$tree/quarvo" "$src/samples/ball.raw" ball.bin TRUE BIN || exit 1
    "$tree/quarvo" "$src/samples/ball.raw" ball.c TRUE C Ball || exit 1
    "$tree/quarvo-png" "$src/samples/ball.png" ballpng.bin TRUE BIN || exit 1
    "$tree/quarvo-preview" ball.bin 32 look.png || exit 1
    "$tree/quarvo-art" -f 8bit -H -p art.png -o ball8.bin "$src/samples/ball.png" || exit 1
    "$tree/quarvo-art" -e c -H -o ballrgb.c "$src/samples/ball.png" || exit 1
  ) >"$out.log" 2>&1 || { cat "$out.log"; echo "FAIL: $name: a tool did not run (static PIE: $link)"; return 1; }
  cmp -s "$out/ball.bin" "$out/ballpng.bin" ||
    { echo "FAIL: $name: quarvo-png wrote other words than quarvo"; return 1; }
  for f in ball.bin ball.c look.png ball8.bin ball8.pal ball8.h art.png ballrgb.c ballrgb.h; do
    [ -s "$out/$f" ] || { echo "FAIL: $name: $f was not written"; return 1; }
  done
  echo "$name: builds, every tool runs (static PIE: $link)"
}

configurations=("$@")
[ ${#configurations[@]} -gt 0 ] || configurations=(asan-gcc asan-clang tsan coverage hardening)
status=0
for name in "${configurations[@]}"; do
  check "$name" || status=1
done
exit $status
