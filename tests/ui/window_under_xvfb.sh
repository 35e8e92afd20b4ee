#!/usr/bin/env bash
# Starts the real program without files on a virtual X server, waits for its
# window with the caption of a new document, and closes it through the menu
# (Alt+F, then x for Exit): the program must end with exit code 0.
# Qt's own options on the command line must do nothing: "-widgetcount" would
# make Qt print a widget count at exit, "-reverse" mirror the window.
# On this 1280 x 1024 screen the frame is as wide as the view: the preview's
# 720 pixels plus the view's 2-pixel edge on either side.
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/xvfb.sh"
xvfb_require_tools

work=$(mktemp -d)
trap 'xvfb_cleanup; rm -rf "$work"' EXIT
xvfb_start "$work/xvfb.log"
xvfb_run_program "$work" "$work/out.log" "$program" -reverse -widgetcount

window=""
xvfb_wait_for "a window captioned \"Untitled - TrelvaneImageTool\"" "$work/out.log" \
  xvfb_find_window '^Untitled - TrelvaneImageTool$'
echo "window $window: $(xdotool getwindowname "$window")"
eval "$(xdotool getwindowgeometry --shell "$window")"
if [[ "$WIDTH" -ne 724 ]]; then
  echo "the frame is $WIDTH x $HEIGHT: not as wide as the preview with the view's edge (724)"
  exit 1
fi

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xvfb_exit_through_menu "$work/out.log"
if grep -q "Widgets left" "$work/out.log"; then
  echo "Qt took options from the command line"
  exit 1
fi
echo "closed through File, Exit"
