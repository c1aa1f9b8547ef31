#!/usr/bin/env bash
# Makes docs/window.png: the repair window after a run of "all" on the demo database, on an X
# server of its own (Xvfb), Start pressed with xdotool, the picture taken with ImageMagick's
# import. Needs the optimised programs (make demo) and the packages xvfb, xdotool and
# imagemagick.
#   scripts/screenshot.sh [build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/${1:-build}/bin"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 2; }
done
[ -x "$bin/pvindexw" ] || { echo "screenshot: no $bin/pvindexw (make demo)" >&2; exit 2; }

work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$bin/pvmkdb" demo "$work/db" >/dev/null

# An X server on a display it picks itself.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime" TEMP="$work" QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"

(cd "$work/db" && exec "$bin/pvindexw" >/dev/null 2>&1) &
app=$!
window=$(xdotool search --sync --onlyvisible --class pvindexw | head -1)
# The middle of Start (480, 20, 80 x 30), in the window's own coordinates.
xdotool mousemove --window "$window" 520 35 click 1
for _ in $(seq 600); do grep -q '^Selesai:' "$work/db/pvindex.out" 2>/dev/null && break; sleep 0.1; done
sleep 0.5
mkdir -p "$root/docs"
import -window "$window" "$root/docs/window.png"
echo "docs/window.png written"
