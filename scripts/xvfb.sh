# Sourced by scripts that show windows: start_xvfb WORK starts an X server of its own (Xvfb) on
# a display it picks itself, sets DISPLAY and xvfb_pid, and keeps its display number in WORK.
# The caller ends it (kill "$xvfb_pid").
start_xvfb() {
  local work=$1
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=":$(head -1 "$work/display")"
  export DISPLAY
}
