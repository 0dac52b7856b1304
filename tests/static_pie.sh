#!/usr/bin/env bash
# The static PIE link follows each configure of one build folder: off in a
# sanitizer build, on again without it (where the toolchain can link static
# PIEs at all).
#   bash tests/static_pie.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-static-pie-XXXXXX")
trap 'rm -rf "$work"' EXIT
verdict() {
  cmake -S "$src" -B "$work" -DBUILD_TESTING=OFF "$@" | sed -n 's/^-- Quarvo: static PIE executables: //p'
}
first=$(verdict -DQUARVO_SANITIZE=OFF)
sanitized=$(verdict -DQUARVO_SANITIZE=ON)
again=$(verdict -DQUARVO_SANITIZE=OFF)
echo "plain: $first, sanitized: $sanitized, plain again: $again"
case "$sanitized" in 0|OFF) ;; *) echo "FAIL: a sanitizer build is linked statically" >&2; exit 1 ;; esac
[ "$first" = "$again" ] || { echo "FAIL: the link did not return to $first" >&2; exit 1; }
