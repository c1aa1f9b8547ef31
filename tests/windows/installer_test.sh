#!/usr/bin/env bash
# The Windows installer and zip. The zip and the staged folder hold exactly the files of the
# manifest, the same bytes, every program among them. Under Wine the installer, run silently
# into a folder of its own (with a space in its name, as Program Files has), installs exactly
# those files and its uninstaller, registers the uninstaller with Windows' list of programs,
# and makes the Start-menu shortcut of the window program when the package has it; the
# installed dtapprbl.exe runs. The uninstaller, run silently, leaves a file of the user's and
# its folder and removes everything else; run once more with the folder holding only what was
# installed, it removes the folder too, and the shortcut and the registration are gone.
#
# Usage: installer_test.sh SETUP.exe ZIP STAGE MANIFEST WINE_PREFIX VERSION PROGRAM...
set -euo pipefail
wine_run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine-run"
setup=$1
zip=$2
stage=$3
manifest=$4
prefix=$5
version=$6
shift 6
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
  "$wine_run" "$prefix" "$setup" /S "/D=${folder_parts[0]}" "${folder_parts[@]:1}" ||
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

version_line=$("$wine_run" "$prefix" "$folder\\dtapprbl.exe" -v | tr -d '\r') ||
  fail "the installed dtapprbl.exe -v ended with status $?"
[ "$version_line" = "$folder\\dtapprbl.exe: Versi: V$version" ] ||
  fail "the installed dtapprbl.exe -v said: $version_line"

echo "catatan pengguna" >"$installed/docs/catatan.txt"
uninstall
[ "$(files_in "$installed")" = docs/catatan.txt ] ||
  fail "the uninstaller left $(files_in "$installed" | tr '\n' ' ')beside the user's file"

rm "$installed/docs/catatan.txt"
install
uninstall
[ ! -e "$installed" ] || fail "the uninstaller left $(files_in "$installed" | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder"
! "$wine_run" "$prefix" reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left the registration"
rmdir "$test_root"
echo "installer: $(wc -l <"$manifest") files installed, dtapprbl.exe ran, all removed again"
