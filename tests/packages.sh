#!/usr/bin/env bash
# Makes the packages and checks what they hold:
#   bash tests/packages.sh NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]
# The Debian package must hold the programs, gzipped manual pages, the Make
# rules, the CMake package and its copyright (which gives the licence) and
# changelog, pass lintian, and run once unpacked; the Windows zip must hold
# the programs without debug information, each loading no DLL but
# Windows' own, the licence and a readme with CR LF line ends that names it
# and says that the Make rules need a POSIX shell. The companions are
# looked for where the build made them.
set -euo pipefail
native=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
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
# lintian's overrides are the Debian package's alone: an install elsewhere
# has none.
if file "$native/quarvo" | grep -q static-pie; then
  grep -q " ./usr/share/lintian/overrides/quarvo\$" "$work/deb.list" || fail "the package lacks its lintian overrides"
fi
cmake --install "$native" --prefix "$work/prefix" >/dev/null
[ ! -e "$work/prefix/share/lintian" ] || fail "an install into a prefix holds lintian's overrides"
dpkg-deb -x "$deb" "$work/root"
# The copyright file gives the licence of the source's LICENSE whole.
copyright="$work/root/usr/share/doc/quarvo/copyright"
grep -q "MIT License" "$copyright" || fail "the copyright file names no licence"
while IFS= read -r line; do
  [ -z "$line" ] || grep -qxF "    $line" "$copyright" || fail "the copyright file lacks the licence's line: $line"
done < "$here/../LICENSE"
# And the licences of the libraries a static quarvo-art holds.
holders=("Arseny Kapoulkine" "Niels Lohmann" "Frank Denis" "Meta Platforms")
for holder in "${holders[@]}"; do
  grep -q "$holder" "$copyright" || fail "the copyright file lacks the notice of $holder's library"
done
printf '\xf8\x00\x00' > "$work/in.raw"
"$work/root/usr/bin/quarvo" "$work/in.raw" "$work/out.bin" TRUE BIN >/dev/null
[ "$(od -An -tx1 "$work/out.bin" | tr -d ' \n')" = "801f" ] || fail "the packaged quarvo is wrong"

if [ $# -ge 2 ]; then
  windows=$(cd "$2" && pwd)
  (cd "$windows" && cpack -G ZIP -B "$work/zip" >/dev/null)
  zip=$(ls "$work"/zip/*.zip)
  echo "built $(basename "$zip")"
  (cd "$work" && cmake -E tar tf "$zip") > "$work/zip.list"
  files=(bin/quarvo.exe README.txt LICENSE.txt THIRD-PARTY.txt share/quarvo/quarvo.mk)
  exes=(quarvo.exe)
  [ -f "$windows/quarvo-png.exe" ] && exes+=(quarvo-png.exe quarvo-preview.exe quarvo-art.exe)
  for e in "${exes[@]}"; do files+=("bin/$e"); done
  for f in "${files[@]}"; do
    grep -q "/$f\$" "$work/zip.list" || fail "the zip lacks $f"
  done
  mkdir "$work/unzipped"
  (cd "$work/unzipped" && cmake -E tar xf "$zip")
  readme=$(ls "$work"/unzipped/*/README.txt)
  # Every line of the readme ends in CR LF.
  [ "$(grep -c $'\r$' "$readme")" = "$(wc -l < "$readme")" ] || fail "README.txt does not end its lines in CR LF"
  grep -q 'quarvo-png.exe' "$readme" || fail "README.txt does not say how to run the tools"
  grep -q 'LICENSE.txt' "$readme" || fail "README.txt does not name the licence"
  grep -q 'POSIX shell' "$readme" || fail "README.txt does not say that the Make rules need a POSIX shell"
  # A Make and a CMake use, as a Windows user writes them, and the guide and
  # the manual pages in forms Windows can read.
  grep -q 'include C:/Quarvo/share/quarvo/quarvo.mk' "$readme" || fail "README.txt shows no include line"
  grep -q 'quarvo_rules,build,art' "$readme" || fail "README.txt shows no rules call"
  grep -q 'CMAKE_PREFIX_PATH=C:/Quarvo' "$readme" || fail "README.txt does not say how CMake finds the package"
  grep -q 'quarvo_add_art(' "$readme" || fail "README.txt shows no quarvo_add_art"
  grep -q 'NO_CMAKE_FIND_ROOT_PATH' "$readme" || fail "README.txt does not say how a cross build finds the package"
  for f in doc/README.txt doc/quarvo.html doc/quarvo-art.html doc/quarvo-png.html doc/quarvo-preview.html; do
    grep -q "/$f\$" "$work/zip.list" || fail "the zip lacks $f"
  done
  guide=$(ls "$work"/unzipped/*/doc/README.txt)
  [ "$(grep -c $'\r$' "$guide")" = "$(wc -l < "$guide")" ] || fail "doc/README.txt does not end its lines in CR LF"
  grep -q '<html' "$(ls "$work"/unzipped/*/doc/quarvo-art.html)" || fail "doc/quarvo-art.html is no HTML"
  # The licence, with CR LF line ends.
  licence=$(ls "$work"/unzipped/*/LICENSE.txt)
  [ "$(grep -c $'\r$' "$licence")" = "$(wc -l < "$licence")" ] || fail "LICENSE.txt does not end its lines in CR LF"
  tr -d '\r' < "$licence" | cmp -s - "$here/../LICENSE" || fail "LICENSE.txt is not the source's LICENSE"
  # And the libraries' licences, which quarvo-art.exe holds.
  third=$(ls "$work"/unzipped/*/THIRD-PARTY.txt)
  for holder in "${holders[@]}"; do
    grep -q "$holder" "$third" || fail "THIRD-PARTY.txt lacks the notice of $holder's library"
  done
  # The executables are stripped, as the Debian package's are: no debug
  # sections, nor a symbol table.
  objdump=$(command -v i686-w64-mingw32-objdump || command -v objdump) || fail "no objdump to look into the zip"
  for e in "${exes[@]}"; do
    exe=$(ls "$work"/unzipped/*/bin/"$e")
    if "$objdump" -h "$exe" | grep -q '\.debug_'; then fail "the zip's $e keeps its debug information"; fi
    if "$objdump" -t "$exe" 2>/dev/null | grep -q '^\[ *[0-9]'; then fail "the zip's $e keeps its symbol table"; fi
    # Each runs on its own: it loads only Windows' own DLLs, never a
    # library's or the compiler's runtime (zlib1.dll, libzstd.dll,
    # libstdc++-6.dll, ...), which the zip does not hold.
    dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
    [ -n "$dlls" ] || fail "no DLL is named in the zip's $e (objdump could not read it)"
    others=$(echo "$dlls" | grep -viE '^(kernel32|msvcrt|advapi32|user32|shell32|ntdll|bcrypt)\.dll$' || true)
    [ -z "$others" ] || fail "the zip's $e needs DLLs that Windows does not have: $(echo $others)"
  done
fi
echo "packages: OK"
