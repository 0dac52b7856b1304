#!/usr/bin/env bash
# Each room of src/ uses only the rooms below it: every #include "ROOM/..."
# in a file of src/HERE names HERE or a room that docs/design.md draws
# below HERE. The order is read from the drawing at the top of design.md
# (the first word of each of its lines that is a folder of src/, top to
# bottom), so that the map and the code cannot drift apart.
#   bash tests/rooms.sh SOURCE_DIR
set -euo pipefail
src=$1
mapfile -t rooms < <(
  awk '/^```/ { inside = !inside; if (!inside) exit; next }
       inside { gsub(/[|\\\/]/, " "); if (NF) print $1 }' "$src/docs/design.md" |
  while read -r word; do [ -d "$src/src/$word" ] && echo "$word"; done | awk '!seen[$0]++')
declare -A rank
n=${#rooms[@]}
for ((i = 0; i < n; ++i)); do rank[${rooms[i]}]=$((n - i)); done
for dir in "$src"/src/*/; do
  room=$(basename "$dir")
  [ -n "${rank[$room]:-}" ] || { echo "FAIL: src/$room is not drawn in docs/design.md"; exit 1; }
done
echo "rooms, lowest first: $(for ((i = n - 1; i >= 0; --i)); do printf '%s ' "${rooms[i]}"; done)"
status=0
while IFS=: read -r file line text; do
  here=${file#"$src"/src/}
  here=${here%%/*}
  used=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' <<<"$text")
  [ -n "$used" ] || continue
  if [ -z "${rank[$used]:-}" ]; then
    echo "FAIL: ${file#"$src"/}:$line includes from $used/, which is no room"
    status=1
  elif [ "${rank[$used]}" -gt "${rank[$here]}" ]; then
    echo "FAIL: ${file#"$src"/}:$line: $here includes from $used/, a room above it"
    status=1
  fi
done < <(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/src")
[ "$status" = 0 ] && echo "every include names its own room or one below it"
exit $status
