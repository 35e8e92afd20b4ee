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

# Started in a folder without preview files, the installed program shows the
# installed ones: the backdrop is on its screen at (100, 300).
check=${3:-}
if [[ -n "$check" ]]; then
  . "$(dirname "$0")/../support/xvfb.sh"
  xvfb_require_tools
  trap 'xvfb_cleanup; rm -rf "$work"' EXIT
  mkdir "$work/empty"
  xvfb_start "$work/xvfb.log"
  xvfb_run_program "$work/empty" "$work/out.log" "$root/bin/TrelvaneImageTool"
  window=""
  xvfb_wait_for "the preview's window" "$work/out.log" xvfb_find_window '^Untitled - TrelvaneImageTool$'
  for tries in $(seq 20); do
    "$check" find "$work/shot.png" "$preview/dunmerrow.img" --at 100 300 >"$work/check.log" 2>&1 && break
    sleep 0.2
  done
  cat "$work/check.log"
  grep -q "the screen's corner" "$work/check.log" || { echo "the installed backdrop is not shown"; exit 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xvfb_exit_through_menu "$work/out.log"
  echo "started in an empty folder, the preview shows the installed assets"
fi
