#!/usr/bin/env bash
# The Windows programs in a batch file, as a user's nightly job runs them: cmd.exe runs each
# program and branches on `if errorlevel 1`. Every failure must take the failure branch (an
# exit status of -1 is ERRORLEVEL -1, which `if errorlevel 1` takes for success), and a
# success the other one.
#
# Usage: errorlevel_test.sh WINDOWS_BIN WINE_PREFIX SCRATCH
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin=$(cd "$1" && pwd)
prefix=$2
rm -rf "$3"
mkdir -p "$3/empty" "$3/demo"
scratch=$(cd "$3" && pwd)
"$root/scripts/wine-run" "$prefix" "$bin/pvmkdb.exe" demo "$scratch/demo" >/dev/null

# Each line: the folder it runs in, the command, and the branch it must take.
cases=(
  "empty|dtapprbl.exe all|GAGAL"
  "empty|dtapprbl.exe|GAGAL"
  "demo|dtapprbl.exe tidakada|GAGAL"
  "empty|dtapprbl.exe -j123456789012345678901 all|GAGAL"
  "empty|pvcheck.exe all|GAGAL"
  "empty|pvunpack.exe rel.txt|GAGAL"
  "empty|pvunpack.exe|GAGAL"
  "empty|pvunpack.exe rel01.PZ|GAGAL"
  "empty|pvuninst.exe --salah|GAGAL"
  "empty|pvmkdb.exe|GAGAL"
  "empty|pvsetup.exe|GAGAL"
  "empty|dtapprbl.exe -v|BERHASIL"
  "demo|dtapprbl.exe pelgn|BERHASIL"
  "demo|pvcheck.exe -q pelgn|BERHASIL"
)
{
  echo '@echo off'
  echo "set PATH=Z:${bin//\//\\};%PATH%"
  for c in "${cases[@]}"; do
    IFS='|' read -r where command _ <<<"$c"
    echo "cd /d Z:${scratch//\//\\}\\$where"
    echo "$command >nul 2>&1 <nul"
    echo "if errorlevel 1 (echo GAGAL $command) else (echo BERHASIL $command)"
  done
} | sed 's/$/\r/' >"$scratch/nightly.bat"

# cmd.exe's own status is the last command's; what counts is the branches it printed.
"$root/scripts/wine-run" "$prefix" cmd /c "Z:${scratch//\//\\}\\nightly.bat" | tr -d '\r' >"$scratch/out" ||
  true
expected=$(for c in "${cases[@]}"; do
  IFS='|' read -r _ command branch <<<"$c"
  echo "$branch $command"
done)
if ! diff <(echo "$expected") "$scratch/out"; then
  echo "FAIL: a batch file took the wrong branch (above: expected, then what cmd.exe printed)"
  exit 1
fi
echo "errorlevel: $(wc -l <"$scratch/out") commands, each took its branch"
