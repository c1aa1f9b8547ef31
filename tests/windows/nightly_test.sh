#!/usr/bin/env bash
# The README's nightly batch file, run by cmd.exe under Wine on damaged copies of the demo
# database (its folders replaced by the scratch folder's): with one damaged table it repairs
# that table alone, copies its files alone, leaves a JSON report that python3's json module
# reads as every table clean, and ends with 0; when the repair fails it takes its failure
# branch and ends with 1.
#
# Usage: nightly_test.sh WINDOWS_BIN WINE_PREFIX SCRATCH
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin=$(cd "$1" && pwd)
prefix=$2
rm -rf "$3"
mkdir -p "$3"
scratch=$(cd "$3" && pwd)
wine_path() { echo "Z:${1//\//\\}"; }
# A text for the right-hand side of a sed substitution.
sed_text() { printf '%s' "$1" | sed 's/[\\&|]/\\&/g'; }
fail() {
  echo "FAIL: $*"
  exit 1
}

# The batch file as the README shows it, between its ```bat line and the end of the block.
sed -n '/^```bat$/,/^```$/p' "$root/README.md" | sed '1d;$d' >"$scratch/readme.bat"
grep -q -- '--damaged-only' "$scratch/readme.bat" || fail "no batch file in the README"

# The state of the files of every table but one: name, bytes and modification time.
state_but() {
  (cd "$1" && for f in *.dat *.idx; do
    case $f in "$2".*) continue ;; esac
    echo "$f $(sha256sum <"$f" | cut -c1-64) $(stat -c %Y.%y "$f")"
  done)
}

run_case() { # name, how to damage the database; sets $db, $status
  local name=$1
  db=$scratch/$name/pranvel
  mkdir -p "$scratch/$name"
  "$root/scripts/wine-run" "$prefix" "$bin/pvmkdb.exe" demo "$(wine_path "$db")" >/dev/null
  (cd "$db" && TEMP=$(wine_path "$scratch") "$root/scripts/wine-run" "$prefix" "$bin/dtapprbl.exe" \
    all >/dev/null) || fail "$name: the first repair failed"
  eval "$2"
  sed -e "s|^set PV=.*|set PV=$(sed_text "$(wine_path "$bin")")|" \
    -e "s|^set DATA=.*|set DATA=$(sed_text "$(wine_path "$db")")|" \
    -e "s|^set CADANGAN=.*|set CADANGAN=$(sed_text "$(wine_path "$scratch/$name/cadangan")")|" \
    "$scratch/readme.bat" | sed 's/$/\r/' >"$scratch/$name/perawatan.bat"
  status=0
  "$root/scripts/wine-run" "$prefix" cmd /c "$(wine_path "$scratch/$name/perawatan.bat")" \
    >/dev/null 2>&1 || status=$?
}

# One damaged table: the active record count in the data file's header.
before=""
run_case damaged 'printf "\x0a" | dd of="$db/pelgn.dat" bs=1 seek=20 conv=notrunc 2>/dev/null;
  before=$(state_but "$db" pelgn); sleep 1'
[ "$status" = 0 ] || fail "damaged: status $status; perawatan.log: $(cat "$db/perawatan.log")"
[ "$(state_but "$db" pelgn)" = "$before" ] || fail "damaged: a clean table was touched"
grep -q 'Tabel pelgn rusak, diperbaiki: pelgn: pelgn.dat posisi 20' "$db/pvindex.out" ||
  fail "damaged: pvindex.out does not say why pelgn was repaired"
copies=$(cd "$scratch/damaged/cadangan" && ls -- */ | sort | tr '\n' ' ')
[ "$copies" = "pelgn.dat pelgn.idx " ] || fail "damaged: the backup holds $copies"
summary=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1], encoding="ascii"))
print(d["exit_status"], d["summary"]["clean"], d["summary"]["tables"])' "$db/pvcheck.json")
[ "$summary" = "0 9 9" ] || fail "damaged: pvcheck.json says $summary"

# A table the repair cannot repair: the failure branch, status 1, no report of a check.
run_case failed 'rm "$db/kosong.dat"'
[ "$status" = 1 ] || fail "failed: status $status"
grep -q '^GAGAL: ' "$db/perawatan.log" || fail "failed: no GAGAL line in perawatan.log"
[ ! -e "$db/pvcheck.json" ] || fail "failed: pvcheck ran after the failed repair"
echo "nightly: the README's batch file repaired the damaged table alone and failed visibly"
