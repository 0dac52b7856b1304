#!/usr/bin/env bash
# This tree's programs beside another build's (the tree before a change),
# each pair run alternately (bench/pairs), on the same inputs: quarvo on a
# 320 x 224 asset (binary and C) and on 30 MB (C), quarvo-png on the asset
# as PNG, quarvo-art's 16-bit, 4-bit and 8-bit sprite data of a 320 x 224
# PNG of 14 colours. Ratios below 1 mean this build is faster.
#
#   bash bench/versus.sh OLD_BUILD [RUNS] [BUILD]
#       OLD_BUILD  a build folder of the other tree (its quarvo, quarvo-png,
#                  quarvo-art); BUILD this tree's, with -DQUARVO_BENCH=ON
#                  and the companions (default build); RUNS pairs (default 41,
#                  and a tenth of them for the 30 MB input)
# The outputs of both must be the same bytes; the script says so, or stops.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(cd "$1" && pwd)
runs=${2:-41}
build=$(cd "${3:-build}" && pwd)
b=$build/bench
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-versus-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((320 * 224 * 3)) /dev/urandom > asset.raw
head -c 30000000 /dev/urandom > medium.raw
"$build/quarvo" asset.raw asset.bin TRUE BIN >/dev/null
"$build/quarvo-preview" asset.bin 320 asset.png >/dev/null
"$python" - sprite.png <<'EOF'
import random, sys
from PIL import Image
rnd = random.Random(7)
colours = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), 255) for _ in range(14)]
im = Image.new("RGBA", (320, 224))
im.putdata([(0, 0, 0, 0) if (x // 16 + y // 16) % 5 == 0 else colours[(x // 7 + y // 5) % 14]
            for y in range(224) for x in range(320)])
im.save(sys.argv[1])
EOF

same() { # the two outputs of a pair: the same bytes
  for f in "$@"; do cmp -s "new/$f" "old/$f" || { echo "versus: $f differs between the builds" >&2; exit 1; }; done
}
mkdir new old
echo "this build / $old, medians of the pairwise ratios (lower is better for this build):"
"$b/pairs" "$runs" "quarvo binary 320x224" \
  -- "$build/quarvo" asset.raw new/a.bin TRUE BIN -- "$old/quarvo" asset.raw old/a.bin TRUE BIN
"$b/pairs" "$runs" "quarvo C 320x224" \
  -- "$build/quarvo" asset.raw new/a.c TRUE C Image -- "$old/quarvo" asset.raw old/a.c TRUE C Image
"$b/pairs" "$(( (runs + 9) / 10 ))" "quarvo C 30 MB" \
  -- "$build/quarvo" medium.raw new/m.c TRUE C Image -- "$old/quarvo" medium.raw old/m.c TRUE C Image
same a.bin a.c m.c
"$b/pairs" "$runs" "quarvo-png 320x224" \
  -- "$build/quarvo-png" asset.png new/p.bin TRUE BIN -- "$old/quarvo-png" asset.png old/p.bin TRUE BIN
same p.bin
for format in rgb 4bit 8bit; do
  "$b/pairs" "$runs" "quarvo-art $format 320x224" \
    -- "$build/quarvo-art" -f $format -o new/s.$format.bin sprite.png \
    -- "$old/quarvo-art" -f $format -o old/s.$format.bin sprite.png
  same s.$format.bin
done
"$b/pairs" "$runs" "quarvo-art 4bit C and header 320x224" \
  -- "$build/quarvo-art" -f 4bit -H -o new/s.c sprite.png -- "$old/quarvo-art" -f 4bit -H -o old/s.c sprite.png
echo "(every pair wrote the same bytes)"
