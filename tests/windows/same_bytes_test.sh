#!/usr/bin/env bash
# The Linux dtapprbl and dtapprbl.exe under Wine, on copies of the same databases (the demo
# database and a generated table with deleted records), with each kind of run (all, -c all,
# -f all): the data and index files they leave are the same bytes, their exit statuses are the
# same, and so are pvindex.out and what they print, apart from the date and time, the program's
# name in its version line, and line ends (the Windows C library writes text files and
# standard output in text mode, where a line feed is written as carriage return and line feed).
# pvcheck.exe then reports on the repaired tables as the Linux pvcheck does (the generated
# table clean).
#
# Usage: same_bytes_test.sh LINUX_BIN WINDOWS_BIN WINE_PREFIX SCRATCH
set -euo pipefail
wine_run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine-run"
linux_bin=$1
windows_bin=$2
wine_prefix=$3
scratch=$4
records=${PV_SAME_BYTES_RECORDS:-120000}

rm -rf "$scratch"
mkdir -p "$scratch/source"
"$linux_bin/pvmkdb" demo "$scratch/source/demo" >/dev/null
"$linux_bin/pvmkdb" --table besar --records "$records" --deleted 7 "$scratch/source/besar" >/dev/null

# Line ends as the Linux build writes them, the date and time and the program's name masked.
normalised() {
  tr -d '\r' <"$1" |
    sed -E -e 's/[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}/<waktu>/g' \
      -e 's/^.*dtapprbl(\.exe)?: versi: /dtapprbl: versi: /'
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for db in demo besar; do
  for option in "" -c -f; do
    run="$scratch/${db}${option:+_${option#-}}"
    mkdir -p "$run"
    cp -r "$scratch/source/$db" "$run/linux"
    cp -r "$scratch/source/$db" "$run/windows"
    linux_status=0
    (cd "$run/linux" && "$linux_bin/dtapprbl" $option all >../linux.out 2>&1) || linux_status=$?
    windows_status=0
    (cd "$run/windows" && "$wine_run" "$wine_prefix" "$windows_bin/dtapprbl.exe" $option all >../windows.out 2>&1) ||
      windows_status=$?
    what="$db dtapprbl ${option:+$option }all"
    [ "$linux_status" = "$windows_status" ] ||
      fail "$what: status $linux_status on Linux, $windows_status under Wine"
    files=$(cd "$run/linux" && ls *.dat *.idx)
    [ "$files" = "$(cd "$run/windows" && ls *.dat *.idx)" ] || fail "$what: not the same files"
    for f in $files; do
      cmp -s "$run/linux/$f" "$run/windows/$f" || fail "$what: $f differs"
    done
    diff <(normalised "$run/linux/pvindex.out") <(normalised "$run/windows/pvindex.out") ||
      fail "$what: pvindex.out differs"
    diff <(normalised "$run/linux.out") <(normalised "$run/windows.out") ||
      fail "$what: standard output differs"
    perl -0777 -ne 'exit(/(?<!\r)\n/ ? 1 : 0)' "$run/windows/pvindex.out" ||
      fail "$what: pvindex.out has a line feed without its carriage return"
    linux_check=0
    (cd "$run/linux" && "$linux_bin/pvcheck" all >../linux_check.out 2>&1) || linux_check=$?
    windows_check=0
    (cd "$run/windows" && "$wine_run" "$wine_prefix" "$windows_bin/pvcheck.exe" all >../windows_check.out 2>&1) ||
      windows_check=$?
    [ "$linux_check" = "$windows_check" ] ||
      fail "$what: pvcheck status $linux_check on Linux, $windows_check under Wine"
    diff <(normalised "$run/linux_check.out") <(normalised "$run/windows_check.out") ||
      fail "$what: pvcheck's report differs"
    [ "$db" != besar ] || [ "$windows_check" = 0 ] || fail "$what: pvcheck.exe finds a problem"
    echo "$what: status $linux_status, $(echo $files | wc -w) files compared"
  done
done

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "same bytes on both systems"
