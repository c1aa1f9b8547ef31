#!/usr/bin/env bash
# Makes docs/window.png and docs/window-windows.png: the repair window of the Linux build and
# of the Windows build under Wine, each after a run of "all" on the demo database, on an X
# server of its own (Xvfb), driven with xdotool and taken with ImageMagick's import. It is the
# window test with pictures kept. Needs the optimised programs (make demo) and the Windows
# programs (make windows); it installs Xvfb, xdotool, ImageMagick and Wine where missing.
#   scripts/screenshot.sh [build] [build-win]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" screenshot
linux="$root/${1:-build}"
windows="$root/${2:-build-win}"
for program in "$linux/bin/pvindexw" "$windows/bin/pvindexw.exe"; do
  [ -e "$program" ] || { echo "screenshot: no $program (make demo, make windows)" >&2; exit 2; }
done
mkdir -p "$root/docs"
"$root/tests/windows/window_test.sh" "$linux/bin" "$windows/bin" "$windows/wine-prefix-x11" \
  "$windows/screenshot" "$root/docs"
echo "docs/window.png and docs/window-windows.png written"
