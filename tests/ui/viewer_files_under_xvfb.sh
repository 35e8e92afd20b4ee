#!/usr/bin/env bash
# The viewer's document under a real X server, at scale factors 1 and 2:
# the View menu steps to the next file; Export (Ctrl+S) writes the proposed
# NAME.img with the bytes the command line writes, and refuses to write over
# the shown picture even after Qt's "replace?" is answered Yes; Open (Ctrl+O)
# adds a picture and shows it; the View menu's First File and Save Screen
# work; no empty file is left anywhere; File, Exit ends the program with 0.
set -euo pipefail
program=$1
fixtures=$2
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require_tools

work=$(mktemp -d)
trap 'xvfb_cleanup; rm -rf "$work"' EXIT
mkdir "$work/reference"
cp "$fixtures/bmp/rgb24.bmp" "$work/reference/second.bmp"
"$program" -q "$work/reference/second.bmp"

xvfb_start "$work/xvfb.log"

window=""
painted() { grep -q "viewer: $1 on screen" "$log"; }
focus_window() { # focus_window PATTERN WHAT
  xvfb_wait_for "$2" "$log" xvfb_find_window "$1"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 0.3
}
caption() { # caption TEXT: waits for the main window's caption
  xvfb_wait_for "the caption \"$1 - TrelvaneImageTool\"" "$log" xvfb_find_window "^${1//[()]/.} - TrelvaneImageTool\$"
  main=$window
}

for factor in 1 2; do
  folder=$work/x$factor
  mkdir "$folder"
  cp "$fixtures/png/palette-trns.png" "$folder/first.png"
  cp "$fixtures/bmp/rgb24.bmp" "$folder/second.bmp"
  cp "$fixtures/png/grey8.png" "$folder/third.png"
  log=$folder/out.log
  xvfb_run_program "$folder" "$log" env QT_SCALE_FACTOR=$factor TRELVANE_VIEWER_TIMING=1 \
    "$program" --view first.png second.bmp
  caption "first.png (1 / 2)"
  xvfb_wait_for "the first picture on screen" "$log" painted first.png
  xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"

  # View, Next File.
  xdotool key --clearmodifiers alt+v
  sleep 0.3
  xdotool key n
  caption "second.bmp (2 / 2)"
  xvfb_wait_for "the second picture on screen" "$log" painted second.bmp

  # Export as proposed: second.img beside the file, the command line's bytes.
  xdotool key --clearmodifiers ctrl+s
  focus_window '^Export$' "the Export dialog"
  xdotool key Return
  xvfb_wait_for "second.img to be written" "$log" test -s "$folder/second.img"
  cmp "$folder/second.img" "$work/reference/second.img"
  caption "second.bmp (2 / 2)"

  # Export over the shown picture: Qt asks, Yes, and the viewer refuses.
  xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
  xdotool key --clearmodifiers ctrl+s
  focus_window '^Export$' "the Export dialog"
  xdotool key ctrl+a
  xdotool type second.bmp
  xdotool key Return
  sleep 0.5
  xdotool key y
  sleep 0.5
  focus_window '^TrelvaneImageTool$' "the refusal"
  xdotool key Return
  sleep 0.3
  cmp "$folder/second.bmp" "$fixtures/bmp/rgb24.bmp"

  # Open adds third.png and shows it.
  xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
  xdotool key --clearmodifiers ctrl+o
  focus_window '^Open$' "the Open dialog"
  xdotool type "$folder/third.png"
  xdotool key Return
  caption "third.png (3 / 3)"
  xvfb_wait_for "the opened picture on screen" "$log" painted third.png

  # View, First File; View, Save Screen.
  xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
  xdotool key --clearmodifiers alt+v
  sleep 0.3
  xdotool key f
  caption "first.png (1 / 3)"
  xdotool key --clearmodifiers alt+v
  sleep 0.3
  xdotool key e
  xvfb_wait_for "first.png.screen.png to be written" "$log" test -s "$folder/first.png.screen.png"

  empty=$(find "$work" -type f -size 0 ! -name '*.log')
  [[ -z "$empty" ]] || { echo "empty files left: $empty"; exit 1; }
  xvfb_exit_through_menu "$log"
  echo "scale factor $factor: View menu, Export (.img as the command line writes it, the shown file refused), Open"
done
