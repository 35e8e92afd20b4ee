#!/usr/bin/env bash
# The real program on a virtual X server at the scale factors 1, 1.25, 1.5 and 2:
# the frame fits the screen's 720 device pixels; the preview's backdrop and
# the viewer's picture are on the screen pixel for pixel (one picture pixel,
# one device pixel); the viewer's safe areas (S) sit at their documented
# pixels; its pixel aspects 4:3 and 16:9 (A, A) show the 720 pixels 768 and
# 1024 device pixels wide. Started without XDG_RUNTIME_DIR, the program
# writes nothing of Qt's on its output.
# Arguments: the program, ui_screen_check, the folder of the preview's
# assets, and optionally a folder to keep the screenshots in.
set -euo pipefail
program=$1
check=$2
preview_assets=$3
keep=${4:-}
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require_tools

work=$(mktemp -d)
trap 'xvfb_cleanup; rm -rf "$work"' EXIT
xvfb_start "$work/xvfb.log"
"$check" make "$work/full.img" 720 576
# Small enough to stay clear of every guide.
"$check" make "$work/small.img" 24 18
cp "$preview_assets"/font.fnt "$preview_assets"/dunmerrow.img "$preview_assets"/tavro.img "$work/"

# A sanitizer build's leak checker lists the suppressions it used at exit:
# not a line of Qt's, and not wanted here.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"

painted() { grep -q "viewer: $1 on screen" "$2"; }
only_our_lines() {
  if grep -v '^TrelvaneImageTool: viewer: ' "$1" | grep -q .; then
    echo "lines on the program's output that are not its own:"; cat "$1"; exit 1
  fi
}
shot() { # NAME CHECK-ARGUMENTS...: retried for up to 15 s while the window settles
  local name=$1 tries
  shift
  for tries in $(seq 50); do
    env -u QT_SCALE_FACTOR "$check" find "$work/$name.png" "$@" >"$work/check.log" 2>&1 && { cat "$work/check.log"; [[ -z "$keep" ]] || cp "$work/$name.png" "$keep/"; return 0; }
    sleep 0.3
  done
  cat "$work/check.log"; echo "$name: the screen is not as it should be"; cat "$log"; exit 1
}

# The frame is as wide as the view: the screen's 720 device pixels, rounded
# up to whole units of the scale factor, and the 2-unit edge on either side.
declare -A frame_width=([1]=724 [1.25]=725 [1.5]=726 [2]=728)
for factor in 1 1.25 1.5 2; do
  echo "scale factor $factor"
  tag=${factor/./}
  # The preview, in the folder of its assets: the backdrop at (100, 300).
  log=$work/preview-$tag.log
  xvfb_run_program "$work" "$log" env -u XDG_RUNTIME_DIR QT_SCALE_FACTOR="$factor" "$program"
  window=""
  xvfb_wait_for "the preview's window" "$log" xvfb_find_window '^Untitled - TrelvaneImageTool$'
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if [[ "$WIDTH" -ne "${frame_width[$factor]}" ]]; then
    echo "the frame is $WIDTH device pixels wide, not ${frame_width[$factor]}"; exit 1
  fi
  shot "preview-$tag" "$work/dunmerrow.img" --at 100 300
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xvfb_exit_through_menu "$log" >/dev/null
  only_our_lines "$log"

  # The viewer, its picture from the screen's corner.
  log=$work/viewer-$tag.log
  xvfb_run_program "$work" "$log" env -u XDG_RUNTIME_DIR QT_SCALE_FACTOR="$factor" TRELVANE_VIEWER_TIMING=1 \
    "$program" --view small.img full.img
  xvfb_wait_for "the viewer's window" "$log" xvfb_find_window '^small\.img \(1 / 2\) - TrelvaneImageTool$'
  xvfb_wait_for "the picture on screen" "$log" painted small.img "$log"
  xdotool windowsize "$window" 1200 900
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  shot "viewer-$tag" "$work/small.img"
  xdotool key --clearmodifiers s
  shot "viewer-safe-areas-4x3-$tag" "$work/small.img" --safe-areas 4:3
  xdotool key --clearmodifiers s
  shot "viewer-safe-areas-16x9-$tag" "$work/small.img" --safe-areas 16:9
  xdotool key --clearmodifiers s Right
  xvfb_wait_for "the full picture on screen" "$log" painted full.img "$log"
  shot "viewer-full-$tag" "$work/full.img"
  xdotool key --clearmodifiers a
  shot "viewer-aspect-4x3-$tag" "$work/full.img" --shown-width 768
  xdotool key --clearmodifiers a
  shot "viewer-aspect-16x9-$tag" "$work/full.img" --shown-width 1024
  xvfb_exit_through_menu "$log" >/dev/null
  only_our_lines "$log"
done
echo "pixel for pixel at 1, 1.25, 1.5 and 2; guides at their pixels; no line of Qt's"
