#!/usr/bin/env bash
# Starts the real program as a viewer of two pictures on a virtual X server,
# waits for the first file's caption, steps with the Right key to the second
# (its caption, and its picture painted), saves the screen with Ctrl+Shift+S,
# and closes the window through the menu: the program must end with 0.
set -euo pipefail
program=$1
fixtures=$2

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh --tests)"; exit 1; }
done

number=$((90 + ($$ + 200) % 400))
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

cp "$fixtures/png/palette-trns.png" "$work/first.png"
cp "$fixtures/bmp/rgb24.bmp" "$work/second.bmp"

Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  [[ -e /tmp/.X11-unix/X$number ]] && break
  sleep 0.1
done

# The timing line tells when a picture has been painted.
(cd "$work" && TRELVANE_VIEWER_TIMING=1 exec "$program" --view first.png second.bmp) >"$work/out.log" 2>&1 &
window_pid=$!

wait_for() { # condition command..., what
  local what=$1
  shift
  for _ in $(seq 150); do
    "$@" && return 0
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$what did not happen"
  cat "$work/out.log"
  exit 1
}
find_window() { window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true); [[ -n "$window" ]]; }
painted() { grep -q "viewer: $1 on screen" "$work/out.log"; }

window=""
wait_for "a window captioned \"first.png (1 / 2) - TrelvaneImageTool\"" find_window '^first\.png \(1 / 2\) - TrelvaneImageTool$'
wait_for "the first picture on screen" painted first.png
echo "window $window: $(xdotool getwindowname "$window")"

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --clearmodifiers Right
wait_for "the caption \"second.bmp (2 / 2) - TrelvaneImageTool\" after Right" find_window '^second\.bmp \(2 / 2\) - TrelvaneImageTool$'
wait_for "the second picture on screen" painted second.bmp

xdotool key --clearmodifiers ctrl+shift+s
wait_for "second.bmp.screen.png to be written" test -s "$work/second.bmp.screen.png"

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
echo "stepped with Right, saved the screen, closed through File, Exit"
