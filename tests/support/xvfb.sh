# Shared by the scripts that drive the real window on a virtual X server;
# source it, then call the functions. The caller's EXIT trap calls
# xvfb_cleanup, which ends the program started with xvfb_run_program and the
# server.

xvfb_server=""
xvfb_program=""

# Fails with a hint when Xvfb or xdotool is missing.
xvfb_require_tools() {
  local tool
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh --tests)"; exit 1; }
  done
}

# xvfb_start LOG: a 1280 x 1024 server on a display number nobody uses,
# exported as DISPLAY, with the other window systems' variables cleared; waits
# until the server listens.
xvfb_start() {
  local log=$1 number=$((90 + RANDOM % 400))
  while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$log" 2>&1 &
  xvfb_server=$!
  for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$number ]] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $DISPLAY"; cat "$log"; exit 1
}

# xvfb_run_program FOLDER LOG COMMAND...: starts the program in FOLDER, its
# output in LOG; its process id in xvfb_program.
xvfb_run_program() {
  local folder=$1 log=$2
  shift 2
  (cd "$folder" && exec "$@") >"$log" 2>&1 &
  xvfb_program=$!
}

# xvfb_find_window PATTERN: the first visible window whose caption matches,
# in $window; false when there is none yet.
xvfb_find_window() {
  window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
  [[ -n "$window" ]]
}

# xvfb_wait_for WHAT LOG CONDITION...: repeats the condition for up to 15 s
# while the program runs; otherwise prints WHAT, the program's output, and
# fails the script.
xvfb_wait_for() {
  local what=$1 log=$2
  shift 2
  for _ in $(seq 150); do
    "$@" && return 0
    [[ -z "$xvfb_program" ]] || kill -0 "$xvfb_program" 2>/dev/null || break
    sleep 0.1
  done
  echo "$what did not happen"
  cat "$log"
  exit 1
}

# xvfb_exit_through_menu LOG: File, Exit (Alt+F, then x) must end the program
# with exit code 0 within 10 s; prints its output.
xvfb_exit_through_menu() {
  local log=$1 status=0
  xdotool key --clearmodifiers alt+f
  sleep 0.3
  xdotool key x
  for _ in $(seq 100); do
    kill -0 "$xvfb_program" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb_program" 2>/dev/null; then
    echo "File, Exit did not end the program"
    exit 1
  fi
  wait "$xvfb_program" || status=$?
  xvfb_program=""
  cat "$log"
  [[ $status -eq 0 ]] || { echo "exit code $status"; exit 1; }
}

xvfb_cleanup() {
  [[ -n "$xvfb_program" ]] && kill "$xvfb_program" 2>/dev/null || true
  [[ -n "$xvfb_server" ]] && kill "$xvfb_server" 2>/dev/null || true
}
