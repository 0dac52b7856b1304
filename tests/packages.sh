#!/usr/bin/env bash
# Makes the packages and checks what they hold:
#   bash tests/packages.sh NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]
# The Debian package must hold the programs, gzipped manual pages, the Make
# rules, the CMake package and its copyright and changelog, pass lintian,
# and run once unpacked; the Windows zip must hold the programs and a readme
# with CR LF line ends. The companions are looked for where the build made
# them.
set -euo pipefail
native=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$native" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
echo "built $(basename "$deb")"
dpkg-deb -c "$deb" > "$work/deb.list"
programs=(quarvo)
[ -x "$native/quarvo-png" ] && programs+=(quarvo-png quarvo-preview quarvo-art)
for p in "${programs[@]}"; do
  for f in "./usr/bin/$p" "./usr/share/man/man1/$p.1.gz"; do
    grep -q " $f\$" "$work/deb.list" || fail "the package lacks $f"
  done
done
for f in ./usr/share/quarvo/quarvo.mk ./usr/share/doc/quarvo/copyright \
         ./usr/share/doc/quarvo/changelog.gz; do
  grep -q " $f\$" "$work/deb.list" || fail "the package lacks $f"
done
if grep -q '/man1/.*\.1$' "$work/deb.list"; then fail "a manual page is not gzipped"; fi
# Debian's checks: no errors, and no warning that is not explained in the
# package's lintian overrides.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian finds errors or warnings"
  echo "lintian: no errors or warnings"
elif [ "${CI:-}" = true ]; then
  fail "lintian is missing"
else
  echo "lintian is not installed: the package is not checked"
fi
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
  (cd "$work" && cmake -E tar tf "$zip") > "$work/zip.list"
  files=(bin/quarvo.exe README.txt share/quarvo/quarvo.mk)
  [ -f "$windows/quarvo-png.exe" ] && files+=(bin/quarvo-png.exe bin/quarvo-preview.exe bin/quarvo-art.exe)
  for f in "${files[@]}"; do
    grep -q "/$f\$" "$work/zip.list" || fail "the zip lacks $f"
  done
  mkdir "$work/unzipped"
  (cd "$work/unzipped" && cmake -E tar xf "$zip")
  readme=$(ls "$work"/unzipped/*/README.txt)
  # Every line of the readme ends in CR LF.
  [ "$(grep -c $'\r$' "$readme")" = "$(wc -l < "$readme")" ] || fail "README.txt does not end its lines in CR LF"
  grep -q 'quarvo-png.exe' "$readme" || fail "README.txt does not say how to run the tools"
fi
echo "packages: OK"
