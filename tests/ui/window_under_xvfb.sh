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

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh --tests)"; exit 1; }
done

# A display number nobody uses.
number=$((90 + $$ % 400))
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
export DISPLAY=:$number
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

work=$(mktemp -d)
server=""
window_pid=""
cleanup() {
  [[ -n "$window_pid" ]] && kill "$window_pid" 2>/dev/null || true
  [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  [[ -e /tmp/.X11-unix/X$number ]] && break
  sleep 0.1
done

(cd "$work" && exec "$program" -reverse -widgetcount) >"$work/out.log" 2>&1 &
window_pid=$!

window=""
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --name '^Untitled - TrelvaneImageTool$' 2>/dev/null | head -n 1 || true)
  [[ -n "$window" ]] && break
  kill -0 "$window_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$window" ]]; then
  echo "no window with the caption \"Untitled - TrelvaneImageTool\" appeared"
  cat "$work/out.log"
  exit 1
fi
echo "window $window: $(xdotool getwindowname "$window")"
eval "$(xdotool getwindowgeometry --shell "$window")"
if [[ "$WIDTH" -ne 724 ]]; then
  echo "the frame is $WIDTH x $HEIGHT: not as wide as the preview with the view's edge (724)"
  exit 1
fi

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key x
for _ in $(seq 100); do
  kill -0 "$window_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$window_pid" 2>/dev/null; then
  echo "File, Exit did not end the program"
  exit 1
fi
status=0
wait "$window_pid" || status=$?
window_pid=""
cat "$work/out.log"
[[ $status -eq 0 ]] || { echo "exit code $status"; exit 1; }
if grep -q "Widgets left" "$work/out.log"; then
  echo "Qt took options from the command line"
  exit 1
fi
echo "closed through File, Exit"
