#!/usr/bin/env bash
# The processor time the window mode uses while the preview plays (50 frames a
# second): converts the preview's sample sources, starts the program without
# files on a virtual X server in that folder, and reads the program's and the
# X server's processor time over a number of seconds from /proc.
#
#   bench/preview_window_cpu.sh BUILD-FOLDER [seconds]     (default 20)
#
# BUILD-FOLDER is a Release build holding app/TrelvaneImageTool and its window
# module. Needs Xvfb (tools/install-deps.sh --tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 BUILD-FOLDER [seconds]}" && pwd)
seconds=${2:-20}
program=$build/app/TrelvaneImageTool

work=$(mktemp -d)
server=""
window=""
cleanup() {
  [[ -n "$window" ]] && kill "$window" 2>/dev/null || true
  [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/preview" "$work/runtime" "$work/config"
chmod 700 "$work/runtime"
cp "$root"/res/preview/{font,dunmerrow,tavro}.png "$work/preview/"
(
  cd "$work/preview"
  "$program" -font font.png >/dev/null
  "$program" dunmerrow.png tavro.png >/dev/null
)

number=$((90 + $$ % 400))
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  [[ -e /tmp/.X11-unix/X$number ]] && break
  sleep 0.1
done

(cd "$work/preview" && DISPLAY=":$number" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
  exec "$program" >"$work/window.log" 2>&1) &
window=$!
# Past the start-up: the window is up and the worker runs.
sleep 3

# utime + stime of a process, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
program0=$(ticks "$window"); server0=$(ticks "$server")
sleep "$seconds"
program1=$(ticks "$window"); server1=$(ticks "$server")

percent() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * t / hz / s }'; }
echo "over $seconds s of the preview at 50 frames a second:"
echo "  TrelvaneImageTool: $(percent $((program1 - program0))) % of one core"
echo "  Xvfb (drawing the window): $(percent $((server1 - server0))) % of one core"
