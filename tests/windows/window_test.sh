#!/usr/bin/env bash
# The repair window as a user drives it, on an X server of its own (Xvfb), with xdotool: the
# Linux pvindexw and pvindexw.exe under Wine each start in a copy of the demo database, Start
# is clicked, the run ends, Selesai is clicked. Both end with status 0 and leave the same data
# and index files, the same pvindex.out and the same standard output, apart from the date and
# time and line ends (the Windows C library writes text in text mode, a line feed as carriage
# return and line feed). With PICTURES, the two windows after their runs are kept there as
# window.png and window-windows.png.
#
# Closing pvindexw.exe's window during a run hides it at once, and the program ends with status
# 0 once the run has finished.
#
# Usage: window_test.sh LINUX_BIN WINDOWS_BIN WINE_PREFIX SCRATCH [PICTURES]
# WINE_PREFIX is this test's own: its Wine draws windows on the X server (a Wine prefix's
# graphics driver is chosen when it is made).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
absolute() { mkdir -p "$(dirname "$1")" && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
linux_bin=$(absolute "$1")
windows_bin=$(absolute "$2")
wine_prefix=$(absolute "$3")
scratch=$(absolute "$4")
pictures=${5:+$(absolute "$5")}

tools="Xvfb xdotool"
[ -n "$pictures" ] && tools+=" import"
for tool in $tools; do
  command -v "$tool" >/dev/null || { echo "window test: $tool is missing (make deps)" >&2; exit 2; }
done

rm -rf "$scratch"
mkdir -p "$scratch"
"$linux_bin/pvmkdb" demo "$scratch/linux" >/dev/null
cp -a "$scratch/linux" "$scratch/windows"

app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  true
}
trap cleanup EXIT
. "$root/scripts/xvfb.sh"
start_xvfb "$scratch"
mkdir -m 700 "$scratch/xdg"
export XDG_RUNTIME_DIR="$scratch/xdg" QT_QPA_PLATFORM=xcb PV_WINE_GRAPHICS=x11

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Clicks at x, y of the window's inside (the X window of a Win32 window is its inside too).
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# One run through the window: start, click Start (480, 20, 80 x 30), wait for the log's
# last line and the window's own last lines, keep a picture, click Selesai (480, 60, 80 x 30).
drive() {
  local kind=$1 picture=$2
  shift 2
  (cd "$scratch/$kind" && exec "$@" >"$scratch/$kind.stdout" 2>"$scratch/$kind.stderr") &
  app=$!
  local window
  window=$(timeout 120 xdotool search --sync --onlyvisible --class pvindexw | head -1) || true
  if [ -z "$window" ]; then
    fail "$kind: no window appeared"
    cat "$scratch/$kind.stderr"
    return
  fi
  click "$window" 520 35
  local ended=
  for _ in $(seq 600); do
    if tr -d '\r' <"$scratch/$kind/pvindex.out" 2>/dev/null | grep -q '^Selesai:'; then
      ended=1
      break
    fi
    sleep 0.1
  done
  [ -n "$ended" ] || fail "$kind: the run did not end"
  sleep 1
  [ -n "$pictures" ] && import -window "$window" "$pictures/$picture"
  click "$window" 520 75
  local status=0
  wait "$app" || status=$?
  app=
  [ "$status" = 0 ] || fail "$kind: exit status $status after Selesai"
}

mkdir "$scratch/temp"
TEMP="$scratch/temp" drive linux window.png "$linux_bin/pvindexw"
drive windows window-windows.png "$root/scripts/wine-run" "$wine_prefix" \
  "$windows_bin/pvindexw.exe"

# Closing the window (Alt+F4, which Wine's window takes itself with no window manager) ends
# pvindexw.exe with status 0 too.
(cd "$scratch/windows" && exec "$root/scripts/wine-run" "$wine_prefix" "$windows_bin/pvindexw.exe" \
  >/dev/null 2>&1) &
app=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --class pvindexw | head -1) || true
if [ -n "$window" ]; then
  # A window just shown may not take keys yet: the key is pressed again, as a user would,
  # until the program ends.
  for _ in $(seq 12); do
    xdotool key --window "$window" alt+F4 2>/dev/null || true
    timeout 5 tail --pid="$app" -f /dev/null && break
  done
  status=0
  if kill -0 "$app" 2>/dev/null; then
    fail "pvindexw.exe did not end after Alt+F4"
    kill "$app" 2>/dev/null || true
  fi
  wait "$app" || status=$?
  [ "$status" = 0 ] || fail "pvindexw.exe: exit status $status after Alt+F4"
else
  fail "pvindexw.exe: no window for Alt+F4"
fi
app=

# Closing the window during a run hides it at once; the run goes on to its end, and
# pvindexw.exe then ends with status 0. A table of 1,000,000 records keeps the run going for
# some seconds after the close. The X window goes about 2 s after the close: Wine's X11 driver
# waits that long for a window manager to withdraw a hidden window, and Xvfb has none (the
# window itself is hidden at once: repair/win32/window_test.cpp).
now_ms() { echo $(($(date +%s%N) / 1000000)); }
"$linux_bin/pvmkdb" --table besar --records 1000000 "$scratch/busy" >/dev/null
(cd "$scratch/busy" && exec "$root/scripts/wine-run" "$wine_prefix" "$windows_bin/pvindexw.exe" \
  >/dev/null 2>&1) &
app=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --class pvindexw | head -1) || true
if [ -n "$window" ]; then
  click "$window" 520 35
  for _ in $(seq 600); do
    grep -q 'Membuat index' "$scratch/busy/pvindex.out" 2>/dev/null && break
    sleep 0.1
  done
  xdotool key --window "$window" alt+F4
  closed=$(now_ms)
  hidden=
  for _ in $(seq 100); do
    if ! xdotool search --onlyvisible --class pvindexw >/dev/null 2>&1; then
      hidden=$(now_ms)
      break
    fi
    sleep 0.05
  done
  ended_before=
  tr -d '\r' <"$scratch/busy/pvindex.out" | grep -q '^Selesai:' && ended_before=1
  status=0
  timeout 120 tail --pid="$app" -f /dev/null || fail "pvindexw.exe did not end after the run"
  wait "$app" || status=$?
  ended=$(now_ms)
  if [ -z "$hidden" ]; then
    fail "pvindexw.exe: the window was still shown 5 s after Alt+F4 during the run"
  elif [ -n "$ended_before" ]; then
    fail "pvindexw.exe: the run had ended before the window went (the table is too small to tell)"
  else
    echo "pvindexw.exe: Alt+F4 during the run: the window went after $((hidden - closed)) ms," \
      "the program ended $((ended - closed)) ms after Alt+F4"
  fi
  [ "$status" = 0 ] || fail "pvindexw.exe: exit status $status after Alt+F4 during the run"
  tr -d '\r' <"$scratch/busy/pvindex.out" | grep -q '^Selesai:' ||
    fail "pvindexw.exe: the run closed during did not finish its log"
else
  fail "pvindexw.exe: no window for Alt+F4 during a run"
fi
app=

# Line ends as the Linux build writes them, the date and time masked.
normalised() {
  tr -d '\r' <"$1" | sed -E 's/[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}/<waktu>/g'
}

files() { (cd "$1" && find . -type f ! -name pvindex.out | sort); }
if [ "$(files "$scratch/linux")" != "$(files "$scratch/windows")" ]; then
  fail "the two runs left different files"
  diff <(files "$scratch/linux") <(files "$scratch/windows") | head -20 || true
fi
while read -r file; do
  cmp -s "$scratch/linux/$file" "$scratch/windows/$file" || fail "$file differs"
done < <(files "$scratch/linux")
for text in linux/pvindex.out linux.stdout; do
  other=${text/linux/windows}
  if ! diff <(normalised "$scratch/$text") <(normalised "$scratch/$other") >"$scratch/diff"; then
    fail "$text and $other differ:"
    cat "$scratch/diff"
  fi
done
grep -q "Sedang me-rebuild" "$scratch/linux/pvindex.out" || fail "the run repaired no table"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "pvindexw and pvindexw.exe: the same run through the window"
