#!/usr/bin/env bash
# Starts the real program as a viewer of two pictures on a virtual X server,
# waits for the first file's caption, steps with the Right key to the second
# (its caption, and its picture painted), saves the screen with Ctrl+Shift+S,
# and closes the window through the menu: the program must end with 0.
set -euo pipefail
program=$1
fixtures=$2
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require_tools

work=$(mktemp -d)
trap 'xvfb_cleanup; rm -rf "$work"' EXIT
cp "$fixtures/png/palette-trns.png" "$work/first.png"
cp "$fixtures/bmp/rgb24.bmp" "$work/second.bmp"

xvfb_start "$work/xvfb.log"
# The timing line tells when a picture has been painted.
xvfb_run_program "$work" "$work/out.log" env TRELVANE_VIEWER_TIMING=1 "$program" --view first.png second.bmp

log=$work/out.log
painted() { grep -q "viewer: $1 on screen" "$log"; }
window=""
xvfb_wait_for "a window captioned \"first.png (1 / 2) - TrelvaneImageTool\"" "$log" \
  xvfb_find_window '^first\.png \(1 / 2\) - TrelvaneImageTool$'
xvfb_wait_for "the first picture on screen" "$log" painted first.png
echo "window $window: $(xdotool getwindowname "$window")"

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --clearmodifiers Right
xvfb_wait_for "the caption \"second.bmp (2 / 2) - TrelvaneImageTool\" after Right" "$log" \
  xvfb_find_window '^second\.bmp \(2 / 2\) - TrelvaneImageTool$'
xvfb_wait_for "the second picture on screen" "$log" painted second.bmp

xdotool key --clearmodifiers ctrl+shift+s
xvfb_wait_for "second.bmp.screen.png to be written" "$log" test -s "$work/second.bmp.screen.png"

xvfb_exit_through_menu "$log"
echo "stepped with Right, saved the screen, closed through File, Exit"
