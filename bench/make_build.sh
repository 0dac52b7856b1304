#!/usr/bin/env bash
# A game's PNG asset build from clean, three ways, side by side: the shipped
# Make rules (an installed copy, make_build.mk), a Makefile tuned by hand for
# the same build (make_build_hand.mk), both run as make -s -j4, and one
# Python process with Pillow and numpy writing the same files. The three
# must write the same bytes; then each is run ROUNDS times from clean, the
# order rotated every round, and the medians of the times and of the
# ratios within a round are printed.
#
#   bash bench/make_build.sh BUILD [ROUNDS [SPRITES SHEETS BACKGROUNDS]]
#   bash bench/make_build.sh --smoke BUILD     a tiny build, once
#
# BUILD is a build folder with the companions. By default 15 rounds of 200
# sprites (C arrays), 50 sheets and 50 backgrounds (binary images). Needs
# make and a Python 3 with Pillow and numpy (python3-pil, python3-numpy;
# PYTHON names it). QUARVO_BENCH_CPUS=0,1 runs every side under taskset on
# those processors, as on a smaller machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
build=$(cd "$1" && pwd)
if [ "$smoke" = 1 ]; then
  rounds=1 sprites=3 sheets=2 backgrounds=2
else
  rounds=${2:-15} sprites=${3:-200} sheets=${4:-50} backgrounds=${5:-50}
fi
jobs=4

python=${PYTHON:-}
if [ -z "$python" ]; then
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import PIL, numpy' 2>/dev/null; then
      python=$candidate
      break
    fi
  done
fi
if [ -z "$python" ] || ! command -v make >/dev/null || [ ! -x "$build/quarvo-png" ]; then
  why="needs make, quarvo-png in $build and a Python 3 with Pillow and numpy"
  if [ "${CI:-}" = true ]; then echo "make_build: $why" >&2; exit 1; fi
  echo "make_build: skipped: $why"
  exit 0
fi
launch=()
if [ -n "${QUARVO_BENCH_CPUS:-}" ]; then launch=(taskset -c "$QUARVO_BENCH_CPUS"); fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-make-build-XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mkdir "$work/project"
cd "$work/project"
cp "$here/make_build.mk" "$here/make_build_hand.mk" .
"$python" "$here/make_build.py" assets art "$sprites" "$sheets" "$backgrounds"
"$python" "$here/make_build.py" names names.mk

rules=("${launch[@]}" make -s -j"$jobs" -f make_build.mk "QUARVO_MK=$work/prefix/share/quarvo/quarvo.mk")
hand=("${launch[@]}" make -s -j"$jobs" -f make_build_hand.mk "QUARVO_PNG=$work/prefix/bin/quarvo-png")
pillow=("${launch[@]}" "$python" "$here/make_build.py" convert art)

# The same files, byte for byte.
"${rules[@]}" OUT=out-rules >/dev/null
"${hand[@]}" OUT=out-hand >/dev/null
"${pillow[@]}" out-pillow
diff -r out-rules out-hand >/dev/null || { echo "make_build: the two Makefiles differ" >&2; exit 1; }
diff -r out-rules out-pillow >/dev/null || { echo "make_build: the rules and Pillow differ" >&2; exit 1; }
[ "$(find out-rules -type f | wc -l)" = $((sprites + sheets + backgrounds)) ] ||
  { echo "make_build: not every output was made" >&2; exit 1; }

if [ "$smoke" = 1 ]; then
  "$python" "$here/make_build.py" race 1 out -- rules "${rules[@]}" OUT=out -- hand "${hand[@]}" OUT=out \
    -- pillow "${pillow[@]}" out >/dev/null
  echo "make_build smoke: OK"
  exit 0
fi
echo "Asset build: $sprites sprites to C, $((sheets + backgrounds)) sheets and backgrounds to binary" \
     "images; make -s -j$jobs on $(nproc) processors${launch:+ (taskset -c $QUARVO_BENCH_CPUS)}"
"$python" "$here/make_build.py" race "$rounds" out -- rules "${rules[@]}" OUT=out -- hand "${hand[@]}" OUT=out \
  -- pillow "${pillow[@]}" out
