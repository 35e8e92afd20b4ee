#!/usr/bin/env bash
# The Debian package: made with cpack from the build tree, unpacked into a
# throwaway folder (dpkg -x), its program converts pictures with its own
# modules exactly as the build's program does; lintian finds no errors.
# Usage: SCRIPT CPACK BUILD-DIR FIXTURES VERSION
set -euo pipefail
cpack=$1
build=$2
fixtures=$3
version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
package="$work/out/trelvaneimagetool_${version}_$(dpkg --print-architecture).deb"
[[ -f $package ]] || { ls "$work/out"; fail "no package $(basename "$package")"; }
echo "Depends: $(dpkg-deb -f "$package" Depends)"
dpkg-deb -f "$package" Depends | grep -q 'libc6 (>=' || fail "no dependencies from dpkg-shlibdeps"

dpkg -x "$package" "$work/root"
usr="$work/root/usr"
for file in bin/TrelvaneImageTool share/man/man1/TrelvaneImageTool.1.gz share/bash-completion/completions/TrelvaneImageTool \
            lib/cmake/TrelvaneImageTool/TrelvaneImageToolConfig.cmake share/applications/TrelvaneImageTool.desktop \
            share/doc/trelvaneimagetool/copyright share/bash-completion/completions/trelvane-glyphstrip \
            bin/trelvane-glyphstrip; do
  [[ -f "$usr/$file" ]] || fail "$file is not in the package"
done
dpkg-deb -f "$package" Recommends | grep -q 'bash-completion' || fail "bash-completion is not recommended"
# The copyright file in the machine-readable form, with the licences it names.
copyright="$usr/share/doc/trelvaneimagetool/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
for licence in Expat GPL-2 IJG Zlib Libpng; do
  grep -q "^License: $licence" "$copyright" || fail "the copyright file names no $licence licence"
done
[[ $("$usr/bin/trelvane-glyphstrip" --version) == "trelvane-glyphstrip $version" ]] || fail "trelvane-glyphstrip --version"
gzip -t "$usr/share/man/man1/TrelvaneImageTool.1.gz" || fail "the manual page is not gzip"
zcat "$usr/share/man/man1/TrelvaneImageTool.1.gz" | grep -q "^\.TH TRELVANEIMAGETOOL 1 .*$version" ||
  fail "the manual page does not carry the version"

# TIFF and JPEG-2000 go through modules, found beside the unpacked program.
pictures=("$fixtures/app/three-by-two.png" "$fixtures/app/three-by-two.tif" "$fixtures/jp2/rgb.jp2")
mkdir "$work/unpacked" "$work/built"
"$usr/bin/TrelvaneImageTool" -o "$work/unpacked" "${pictures[@]:0:1}"
"$usr/bin/TrelvaneImageTool" -o "$work/unpacked" -font "${pictures[@]:1}"
"$build/app/TrelvaneImageTool" -o "$work/built" "${pictures[@]:0:1}"
"$build/app/TrelvaneImageTool" -o "$work/built" -font "${pictures[@]:1}"
for output in three-by-two.img three-by-two.fnt rgb.fnt; do
  cmp "$work/unpacked/$output" "$work/built/$output" || fail "$output differs from the build's"
done
[[ $("$usr/bin/TrelvaneImageTool" --version) == "TrelvaneImageTool $version" ]] || fail "--version"

command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps.sh --tests installs it)"
# Warnings are shown; errors fail.
lintian --tag-display-limit 0 "$package" >"$work/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.log" || true
! grep -q '^E:' "$work/lintian.log" || fail "lintian reports errors"
echo "debian package: ok"
