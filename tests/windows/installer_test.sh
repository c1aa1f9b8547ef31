#!/usr/bin/env bash
# The Windows installer and zip. The zip and the staged folder hold exactly the files of the
# manifest, the same bytes, every program among them. Under Wine the installer, run silently
# into a folder of its own (with a space in its name, as Program Files has), installs exactly
# those files and its uninstaller, registers the uninstaller with Windows' list of programs,
# and makes the Start-menu shortcut of the window program when the package has it; the
# installed dtapprbl.exe runs. The uninstaller, run silently, leaves a file of the user's and
# its folder and removes everything else; run once more with the folder holding only what was
# installed, it removes the folder too, and the shortcut and the registration are gone.
# The window's shortcut, as its user starts it: its own target in its own working folder (read
# from the .lnk by the system's shell), which is the application's folder C:\pranvel or the
# one given with /DATA=. There the window repairs the demo database when Start is pressed;
# where posting.str is missing it says why in its information box and ends with 255. Nothing of
# the window's runs lands in the program folder, and what a run there would leave goes with
# the uninstaller.
#
# Usage: installer_test.sh SETUP.exe ZIP STAGE MANIFEST WINE_PREFIX VERSION FORMDRIVER.exe
#                          PROGRAM...
set -euo pipefail
wine_run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine-run"
setup=$1
zip=$2
stage=$3
manifest=$4
prefix=$5
version=$6
formdriver=$7
shift 7
programs=("$@")

# The installation folder, below drive C of the prefix. Wine quotes an argument that holds a
# space, and the installer reads /D= and the uninstaller _?= only unquoted: the folder is
# passed split at its space, and Wine joins the parts with one space.
folder_parts=('C:\pv-installer-test\Pranvel' 'Tools')
folder='C:\pv-installer-test\Pranvel Tools'
test_root=$prefix/drive_c/pv-installer-test
installed=$test_root/Pranvel\ Tools
menu=$prefix/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Pranvel\ Tools
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\PranvelTools'
# The shortcut leaves no menu entry of the build machine's own desktop behind.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"

scratch=$(mktemp -d /tmp/pvinstallerXXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
same_files() {
  local what=$1 folder=$2 f
  shift 2
  diff <(LC_ALL=C sort "$@") <(files_in "$folder") || fail "$what: not the files of the package"
  while read -r f; do
    cmp -s "$stage/$f" "$folder/$f" || fail "$what: $f is not the file of the package"
  done <"$manifest"
}

for p in "${programs[@]}"; do
  grep -qx "$p.exe" "$manifest" || fail "the package has no $p.exe"
done
same_files "the staged folder" "$stage" "$manifest"
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$zip")
[ "$(ls "$scratch/zip")" = "$(basename "$stage")" ] || fail "the zip's top folder is not $(basename "$stage")"
same_files "the zip" "$scratch/zip/$(basename "$stage")" "$manifest"

install() {
  "$wine_run" "$prefix" "$setup" /S "$@" "/D=${folder_parts[0]}" "${folder_parts[@]:1}" ||
    fail "the installer ended with status $?"
}
# The uninstaller copies itself away and returns before the copy has finished. Run as that
# copy (from outside the folder, told the folder by _?=) it is waited for and still removes
# its own file in the folder.
uninstall() {
  cp "$installed/uninstall.exe" "$scratch/uninstall.exe"
  "$wine_run" "$prefix" "$scratch/uninstall.exe" /S "_?=${folder_parts[0]}" "${folder_parts[@]:1}" ||
    fail "the uninstaller ended with status $?"
}
registered() { "$wine_run" "$prefix" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r'; }

# The shortcut's target and working folder, a line each, as the shell reads them.
shortcut_fields() {
  "$wine_run" "$prefix" "$formdriver" shortcut \
    'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Pranvel Tools\pvindexw.lnk' |
    tr -d '\r'
}
# The Linux path of a path on drive C of the prefix.
on_drive_c() { local p=${1#[Cc]:\\}; echo "$prefix/drive_c/${p//\\//}"; }

# Starts the shortcut's target in its working folder and presses Start; the window's status
# lands in $scratch/status when it ends.
start_window() {
  local target=$1 workdir=$2
  rm -f "$scratch/status"
  (
    cd "$(on_drive_c "$workdir")"
    status=0
    "$wine_run" "$prefix" "$target" >/dev/null 2>&1 || status=$?
    echo "$status" >"$scratch/status"
  ) &
  "$wine_run" "$prefix" "$formdriver" press Pdtapprbl '&Start' 60 || fail "no Start button of the window"
}
window_status() {
  for _ in $(seq 600); do
    [ -s "$scratch/status" ] && { cat "$scratch/status"; return; }
    sleep 0.1
  done
  fail "the window did not end"
}

# The shortcut of an installation made with the working folder WORKDIR, which was not there.
shortcut_runs() {
  local fields target workdir data
  fields=$(shortcut_fields) || fail "the shortcut could not be read"
  target=$(sed -n 1p <<<"$fields")
  workdir=$(sed -n 2p <<<"$fields")
  [ "$target" = "$folder\\pvindexw.exe" ] || fail "the shortcut starts $target"
  [ "$workdir" = "$1" ] || fail "the shortcut starts the window in $workdir, not $1"
  data=$(on_drive_c "$workdir")
  [ ! -e "$data" ] || fail "the installer left the working folder that it made for the shortcut"

  # The demo database in the working folder: Start repairs it, Selesai ends the window with 0.
  "$wine_run" "$prefix" "$folder\\pvmkdb.exe" demo "$workdir" >/dev/null || fail "pvmkdb.exe demo"
  start_window "$target" "$workdir"
  for _ in $(seq 600); do
    tr -d '\r' <"$data/pvindex.out" 2>/dev/null | grep -q '^Selesai:' && break
    sleep 0.1
  done
  tr -d '\r' <"$data/pvindex.out" 2>/dev/null | grep -q '^Selesai:' || fail "the window's run did not end"
  "$wine_run" "$prefix" "$formdriver" press Pdtapprbl '&Selesai' 60 || fail "no Selesai button"
  [ "$(window_status)" = 0 ] || fail "the window ended with status $(cat "$scratch/status") after Selesai"
  [ -e "$data/pelgn.idx" ] || fail "the window's run made no index in the working folder"
  (cd "$data" && "$wine_run" "$prefix" "$folder\\pvcheck.exe" -q all >/dev/null) ||
    fail "pvcheck.exe finds the tables that the window repaired not clean"

  # Without posting.str: the reason in the information box, then status 255.
  rm "$data/posting.str"
  start_window "$target" "$workdir"
  local box
  box=$("$wine_run" "$prefix" "$formdriver" box INFORMASI 60 | tr -d '\r') || fail "no information box"
  [ "$box" = 'pst_restore: Tidak bisa membuka posting.str' ] || fail "the information box said: $box"
  [ "$(window_status)" = 255 ] || fail "the window ended with status $(cat "$scratch/status") without posting.str"
  for f in .LOCK .LOCK_SHM pvindex.out; do
    [ ! -e "$installed/$f" ] || fail "the window's run left $f in the program folder"
  done
  rm -rf "$data"
}

rm -rf "$test_root"
install
echo uninstall.exe >"$scratch/installed"
cat "$manifest" >>"$scratch/installed"
same_files "the installation" "$installed" "$scratch/installed"
for setting in "UninstallString=\"$folder\\uninstall.exe\"" "InstallLocation=$folder" \
               "DisplayVersion=$version"; do
  value=$(registered "${setting%%=*}")
  [[ "$value" == *"REG_SZ    ${setting#*=}" ]] ||
    fail "the registration's ${setting%%=*} is not ${setting#*=}: $value"
done
if grep -qx pvindexw.exe "$manifest"; then
  [ "$(ls "$menu")" = pvindexw.lnk ] || fail "the Start menu's folder holds $(ls "$menu" 2>&1)"
else
  [ ! -e "$menu" ] || fail "a Start-menu folder with no window program in the package"
fi

if grep -qx pvindexw.exe "$manifest"; then
  [ "$(shortcut_fields | sed -n 2p)" = 'C:\pranvel' ] ||
    fail "the shortcut starts the window in $(shortcut_fields | sed -n 2p), not C:\pranvel"
fi

version_line=$("$wine_run" "$prefix" "$folder\\dtapprbl.exe" -v | tr -d '\r') ||
  fail "the installed dtapprbl.exe -v ended with status $?"
[ "$version_line" = "$folder\\dtapprbl.exe: Versi: V$version" ] ||
  fail "the installed dtapprbl.exe -v said: $version_line"

echo "catatan pengguna" >"$installed/docs/catatan.txt"
# What a run of the programs in the program folder leaves there goes with them.
for f in .LOCK .LOCK_SHM pvindex.out pvcheck.out; do : >"$installed/$f"; done
uninstall
[ "$(files_in "$installed")" = docs/catatan.txt ] ||
  fail "the uninstaller left $(files_in "$installed" | tr '\n' ' ')beside the user's file"

rm "$installed/docs/catatan.txt"
# Another working folder, named on the command line, spaces and all: the window's shortcut
# at work there. (C:\pranvel itself is the installer tests' of pvsetup.)
if grep -qx pvindexw.exe "$manifest"; then
  # Split at its space as the folder of /D= is (see above).
  install '/DATA=C:\pv-installer-test\Toko' 'Satu'
  shortcut_runs 'C:\pv-installer-test\Toko Satu'
else
  install
fi
uninstall
[ ! -e "$installed" ] || fail "the uninstaller left $(files_in "$installed" | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder"
! "$wine_run" "$prefix" reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left the registration"
rmdir "$test_root"
echo "installer: $(wc -l <"$manifest") files installed, dtapprbl.exe ran, all removed again"
