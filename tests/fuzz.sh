#!/usr/bin/env bash
# Builds the PNG fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time on a seed
# corpus of the PNG fixtures.
#   bash tests/fuzz.sh [SECONDS]     (default 60)
# Needs clang and its runtime (libclang-rt-14-dev), libstb-dev, zlib1g-dev,
# python3-pil and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON -DQUARVO_FUZZ=ON -DQUARVO_COMPANIONS=ON -DQUARVO_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target quarvo_fuzz_png >/dev/null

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
echo "fuzzing the PNG front end for $seconds s from $(ls "$work/corpus" | wc -l) seeds"
# Memory: the decoder may take no more than a small image needs. A finding
# is written to build-fuzz/findings/ (crash-*, leak-*, timeout-*, oom-*).
findings=build-fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"
status=0
build-fuzz/tests/quarvo_fuzz_png -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=1024 -malloc_limit_mb=256 -print_final_stats=1 -print_funcs=0 \
  -artifact_prefix="$findings/" "$work/corpus" > "$work/log" 2>&1 || status=$?
grep -E '^(stat::|Done|==|SUMMARY)|ERROR' "$work/log" || true
if [ "$status" != 0 ] || [ -n "$(ls -A "$findings")" ]; then
  tail -40 "$work/log" >&2
  echo "FAIL: the fuzzer found an input that breaks the PNG front end (status $status):" >&2
  ls "$findings" >&2
  exit 1
fi
echo "fuzz: no finding"
