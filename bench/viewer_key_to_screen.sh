#!/usr/bin/env bash
# The time from a key press in the viewer to the new picture on the screen,
# for a 4000 x 3000 JPEG: the viewer runs on a virtual X server with a small
# picture and the big one; Right and Left alternate, and the viewer's own
# timing line (TRELVANE_VIEWER_TIMING: from the key's request to the end of
# the paint that shows the picture, with the loading part) is collected for
# the big picture. Prints each run and the median.
#
#   bench/viewer_key_to_screen.sh BUILD-FOLDER [runs]     (default 10)
#
# BUILD-FOLDER is a Release build holding app/TrelvaneImageTool and its window
# module. Needs Xvfb, xdotool and ImageMagick's convert.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD-FOLDER [runs]}" && pwd)
runs=${2:-10}
program=$build/app/TrelvaneImageTool
convert=/usr/bin/convert

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/support/xvfb.sh"
xvfb_require_tools

work=$(mktemp -d)
trap 'xvfb_cleanup; rm -rf "$work"' EXIT
mkdir -p "$work/runtime" "$work/config"
chmod 700 "$work/runtime"
"$convert" rose: -resize 4000x3000! -quality 90 "$work/big.jpg"
"$convert" rose: "$work/small.png"

xvfb_start "$work/xvfb.log"
xvfb_run_program "$work" "$work/out.log" env XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
  TRELVANE_VIEWER_TIMING=1 "$program" --view small.png big.jpg

count() { grep -c "viewer: $1 on screen" "$work/out.log" || true; }
wait_count() { # name count
  for _ in $(seq 300); do
    [[ $(count "$1") -ge $2 ]] && return 0
    sleep 0.05
  done
  echo "no picture $1 ($2) on screen"; cat "$work/out.log"; exit 1
}

window=""
xvfb_wait_for "a viewer window" "$work/out.log" xvfb_find_window 'small\.png'
wait_count small.png 1
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

for run in $(seq "$runs"); do
  xdotool key --clearmodifiers Right
  wait_count big.jpg "$run"
  xdotool key --clearmodifiers Left
  wait_count small.png $((run + 1))
done

grep "viewer: big.jpg on screen" "$work/out.log" | sed 's/^TrelvaneImageTool: viewer: //'
grep "viewer: big.jpg on screen" "$work/out.log" | sed -E 's/.* on screen ([0-9.]+) ms.*/\1/' | sort -n |
  awk '{ v[NR] = $1 } END { printf "median key press to screen: %.1f ms over %d runs\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), NR }'
