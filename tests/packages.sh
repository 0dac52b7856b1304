#!/usr/bin/env bash
# Makes the packages and checks what they hold:
#   bash tests/packages.sh NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]
# The Debian package is unpacked into a temporary folder and its quarvo run;
# the Windows zip must hold quarvo.exe.
set -euo pipefail
native=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$native" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
echo "built $(basename "$deb")"
dpkg-deb -c "$deb" > "$work/deb.list"
for f in ./usr/bin/quarvo ./usr/share/man/man1/quarvo.1 ./usr/share/quarvo/quarvo.mk; do
  grep -q " $f\$" "$work/deb.list" || fail "the package lacks $f"
done
grep -q " ./usr/lib.*/cmake/Quarvo/QuarvoConfig.cmake\$" "$work/deb.list" || fail "no QuarvoConfig.cmake"
dpkg-deb -x "$deb" "$work/root"
printf '\xf8\x00\x00' > "$work/in.raw"
"$work/root/usr/bin/quarvo" "$work/in.raw" "$work/out.bin" TRUE BIN >/dev/null
[ "$(od -An -tx1 "$work/out.bin" | tr -d ' \n')" = "801f" ] || fail "the packaged quarvo is wrong"

if [ $# -ge 2 ]; then
  windows=$(cd "$2" && pwd)
  (cd "$windows" && cpack -G ZIP -B "$work/zip" >/dev/null)
  zip=$(ls "$work"/zip/*.zip)
  echo "built $(basename "$zip")"
  (cd "$work" && cmake -E tar tf "$zip") | grep -q '/bin/quarvo\.exe$' || fail "the zip lacks quarvo.exe"
fi
echo "packages: OK"
