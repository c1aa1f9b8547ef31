#!/usr/bin/env bash
# Network paths and the proposed repair command as Windows users meet them, under Wine. A share
# of the test's own (\\<server>\share, which Wine keeps as a link in dosdevices/unc) leads to a
# scratch folder; the programs start in another scratch folder, which Wine names on drive Z
# (the build machine's root folder is Z:\).
# - dtapprbl.exe --backup=\\<server>\share\cadangan and --backup=//<server>/share/cadangan put
#   their copies on the share and nowhere else: not on drive C of the prefix, not at the root of
#   drive Z, where a network path taken for a folder of the current drive would land, not
#   beside the tables.
# - pvcheck.exe checks a damaged table in a data folder on the share whose name has a blank, and
#   in a local data folder whose name holds characters of cmd.exe's own; the command it proposes,
#   run by cmd.exe from the same folder, repairs the table, and pvcheck.exe then finds it clean.
#   Wine quotes a Linux argument that holds a blank or a quote, so the line goes to cmd.exe in
#   a batch file, which cmd.exe reads as it reads a line typed at its prompt (apart from %,
#   which no proposed command holds).
#
# Usage: paths_test.sh WINDOWS_BIN WINE_PREFIX SCRATCH
set -euo pipefail
wine_run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine-run"
windows_bin=$1
prefix=$2
scratch=$(mkdir -p "$3" && cd "$3" && pwd)

# The prefix and its folder for shares are made by the first program run.
"$wine_run" "$prefix" "$windows_bin/dtapprbl.exe" -v >/dev/null
server=pvs$$
unc_link=$prefix/dosdevices/unc/$server
local_root=$scratch/local
rm -rf "${scratch:?}"/*
mkdir -p "$scratch/share" "$unc_link" "$local_root"
ln -s "$scratch/share" "$unc_link/share"
# A faulty run leaves the server's name as a folder at the root of drive C or Z: it goes too.
trap 'rm -rf "$unc_link" "${scratch:?}"/* "$prefix/drive_c/$server" "/$server"' EXIT
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
temp=$(windows_path "$local_root")

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs a Windows program in a folder (a path of the build machine) with TEMP set;
# its standard output, without carriage returns, goes to $out and its status to $status.
run_in() {
  local folder=$1
  shift
  status=0
  out=$(cd "$folder" && TEMP=$temp "$wine_run" "$prefix" "$@" | tr -d '\r') ||
    status=$?
}
# What a network path taken for a folder of this machine would leave: the share's or the
# folder's name at the top of drive C, any name of the server below drive C, the server's name
# at the root of drive Z. (Other entries of drive C belong to tests that share the prefix and
# run at the same time.)
elsewhere() {
  find "$prefix/drive_c" -maxdepth 1 \( -iname share -o -iname "Toko Satu" \)
  find "$prefix/drive_c" -iname "*$server*"
  [ ! -e "/$server" ] || echo "/$server"
}

# A repaired demo database, then its customers' index damaged.
run_in "$local_root" "$windows_bin/pvmkdb.exe" demo db
[ "$status" = 0 ] || fail "pvmkdb.exe demo: status $status"
run_in "$local_root/db" "$windows_bin/dtapprbl.exe" pelgn
[ "$status" = 0 ] || fail "the first repair: status $status"

for backup in "\\\\$server\\share\\cadangan" "//$server/share/cadangan"; do
  printf 'not a node' >>"$local_root/db/pelgn.idx"
  before=$(elsewhere)
  cp "$local_root/db/pelgn.dat" "$local_root/db/pelgn.idx" "$scratch/"
  run_in "$local_root/db" "$windows_bin/dtapprbl.exe" "--backup=$backup" pelgn
  what="dtapprbl.exe --backup=$backup pelgn"
  [ "$status" = 0 ] || fail "$what: status $status: $out"
  named=$(printf '%s\n' "$out" | sed -n 's/^Salinan cadangan pelgn.dat, pelgn.idx di //p')
  case "$named" in
  "\\\\$server\\share\\cadangan\\"*) ;;
  *) fail "$what: the copies are said to be in '$named'" ;;
  esac
  copies="$scratch/share/cadangan/${named##*\\}"
  cmp -s "$copies/pelgn.dat" "$scratch/pelgn.dat" || fail "$what: no copy of pelgn.dat on the share"
  cmp -s "$copies/pelgn.idx" "$scratch/pelgn.idx" || fail "$what: no copy of pelgn.idx on the share"
  [ "$(elsewhere)" = "$before" ] || fail "$what: something was written on drive C or at the root"
  [ -z "$(find "$local_root" -name '20??????-??????*')" ] || fail "$what: a copy beside the tables"
  rm -rf "$scratch/share/cadangan"
done

# Sets the active-record count of a data file's header (at byte 20) to 10.
damage() { printf '\x0a\x00\x00\x00' | dd of="$1" bs=1 seek=20 conv=notrunc status=none; }
# Checks a damaged table, runs the proposed command through cmd.exe in a batch file, and checks
# the table again: it must be clean.
check_repair_check() {
  local data=$1 folder=$2 what line
  what="pvcheck.exe -d$data pelgn"
  run_in "$local_root" "$windows_bin/pvcheck.exe" -q "-d$data" pelgn
  [ "$status" = 1 ] || fail "$what: status $status before the repair: $out"
  line=$(printf '%s\n' "$out" | sed -n 's/^pelgn: 1 masalah; perbaiki dengan: //p')
  [ "$line" = "dtapprbl \"-d$data\" pelgn" ] || fail "$what: proposes '$line'"
  printf '%s\r\n' "$line" >"$local_root/repair.cmd"
  status=0
  (cd "$local_root" && TEMP=$temp WINEPATH=$(windows_path "$windows_bin") \
    "$wine_run" "$prefix" cmd /d /c repair.cmd >"$scratch/repair.out") || status=$?
  [ "$status" = 0 ] || fail "cmd.exe running '$line': status $status: $(cat "$scratch/repair.out")"
  [ -e "$folder/.LOCK" ] || fail "'$line' did not work in $data"
  run_in "$local_root" "$windows_bin/pvcheck.exe" -q "-d$data" pelgn
  if [ "$status" = 0 ]; then
    echo "$what: '$line' run by cmd.exe repaired the table"
  else
    fail "$what: status $status after '$line': $out"
  fi
}

share_data="\\\\$server\\share\\Toko Satu"
cp -r "$local_root/db" "$scratch/share/Toko Satu"
rm -f "$scratch/share/Toko Satu/.LOCK"
damage "$scratch/share/Toko Satu/pelgn.dat"
before=$(elsewhere)
check_repair_check "$share_data" "$scratch/share/Toko Satu"
[ "$(elsewhere)" = "$before" ] || fail "the repair on the share wrote on drive C or at the root"

cp -r "$local_root/db" "$local_root/Toko & Gudang (2)"
rm -f "$local_root/Toko & Gudang (2)/.LOCK"
damage "$local_root/Toko & Gudang (2)/pelgn.dat"
check_repair_check "Toko & Gudang (2)" "$local_root/Toko & Gudang (2)"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "network paths and the proposed command work as on Windows"
