#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) under a prefix and checks
# the preview's sample assets and the desktop entry: the assets are those the
# installed program makes from res/preview, and the entry starts the program
# in their folder under the prefix, the staging folder not included.
set -euo pipefail
build=$1
sources=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=/opt/trelvane-test
DESTDIR="$work/stage" cmake --install "$build" --prefix "$prefix" >"$work/install.log"
root="$work/stage$prefix"
preview="$root/share/TrelvaneImageTool/preview"

mkdir "$work/made"
cp "$sources/font.png" "$sources/dunmerrow.png" "$sources/tavro.png" "$work/made/"
(cd "$work/made" && "$root/bin/TrelvaneImageTool" -font font.png && "$root/bin/TrelvaneImageTool" dunmerrow.png tavro.png)
for asset in font.fnt dunmerrow.img tavro.img; do
  [[ -f "$preview/$asset" ]] || { echo "$asset is not installed in $preview"; exit 1; }
  cmp "$preview/$asset" "$work/made/$asset" || { echo "the installed $asset is not what the program makes"; exit 1; }
done

entry="$root/share/applications/TrelvaneImageTool.desktop"
path_line=$(grep '^Path=' "$entry" || true)
if [[ "$path_line" != "Path=$prefix/share/TrelvaneImageTool/preview" ]]; then
  echo "the desktop entry has \"$path_line\""
  exit 1
fi
echo "assets and desktop entry installed under $prefix"
