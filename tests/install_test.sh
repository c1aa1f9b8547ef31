#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR as `make install` does and checks what landed there:
# the programs, stripped, and nothing else in bin, a compressed manual page for each that man
# reads without a warning, the README with the pictures it links, the window's menu entry,
# which starts it in the application's working folder, and its icon; the installed programs
# run (the version, then a repair of the sample database); and an optimised build links no
# sanitizer run-time.
#   install_test.sh <build folder>
set -euo pipefail
build=$1
programs=(dtapprbl pvindexw pvcheck pvmkdb pvsetup pvuninst simubhtgl pvunpack)
dest=$(mktemp -d /tmp/pvinstallXXXXXX)
trap 'rm -rf "$dest"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr/local --strip >/dev/null
root=$dest/usr/local
bin=$root/bin

[ "$(ls "$bin" | sort)" = "$(printf '%s\n' "${programs[@]}" | sort)" ] ||
  fail "bin holds $(ls "$bin" | tr '\n' ' '), not exactly the programs"
for p in "${programs[@]}"; do
  [ -x "$bin/$p" ] || fail "$p is not installed as a program"
  ! readelf -S "$bin/$p" | grep -q '\.debug_info' || fail "$p is installed with its debug information"
  page=$root/share/man/man1/$p.1.gz
  [ -f "$page" ] || fail "no manual page $page"
  gzip -dc "$page" | grep -q '^\.SH EXIT STATUS' || fail "$p.1 has no EXIT STATUS section"
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$p.1: $warnings"
    [ "$(MANPATH="$root/share/man" man -w "$p")" = "$page" ] || fail "man does not find $p"
  fi
done
doc=$root/share/doc/pranvel-tools
[ -f "$doc/README.md" ] || fail "README.md is not installed"
links=$(grep -o '](docs/[^)]*)' "$doc/README.md" | sed 's/^](//; s/)$//')
[ -n "$links" ] || fail "the installed README links no picture"
for link in $links; do
  [ -f "$doc/$link" ] || fail "the README's $link is not installed beside it"
done
entry=$root/share/applications/pvindexw.desktop
[ -f "$entry" ] || fail "the window's menu entry is not installed"
[ -f "$root/share/icons/hicolor/scalable/apps/pvindexw.svg" ] || fail "the window's icon is not installed"

# The menu entry's command, run as a desktop runs it from the home folder, with a pvindexw
# that says where it started. The value's escapes are undone first, as the desktop does (\\
# is one backslash, and no other backslash may stand alone); the rest is quoted as sh quotes.
command=$(perl -ne 'next unless s/^Exec=//; chomp;
  my %escapes = ("\\" => "\\", s => " ", n => "\n", t => "\t", r => "\r");
  s{\\(.)}{$escapes{$1} // die "the escape \\$1 is none\n"}ge; print' "$entry") ||
  fail "the menu entry's Exec= cannot be read"
stub=$dest/stub
mkdir -p "$stub" "$dest/home/.pranvel/drive_c/pranvel" "$dest/Toko \$atu/pranvel" "$dest/none"
printf '#!/bin/sh\npwd\n' >"$stub/pvindexw"
chmod +x "$stub/pvindexw"
started_in() {
  (
    cd "$dest/home"
    export HOME="$dest/home" PATH="$stub:$PATH"
    if [ "$1" = - ]; then unset PRANVEL_DRIVE_C; else export PRANVEL_DRIVE_C="$1"; fi
    eval "$command"
  )
}
# PRANVEL_DRIVE_C (- for unset) | the folder the window starts in
while IFS='|' read -r drive expected; do
  said=$(started_in "$drive") || fail "the menu entry's command failed with PRANVEL_DRIVE_C=$drive"
  [ "$said" = "$expected" ] ||
    fail "the menu entry with PRANVEL_DRIVE_C=$drive starts the window in $said, not $expected"
done <<EOF
-|$dest/home/.pranvel/drive_c/pranvel
|$dest/home/.pranvel/drive_c/pranvel
$dest/Toko \$atu|$dest/Toko \$atu/pranvel
$dest/none|$dest/home
EOF

version=$("$bin/dtapprbl" -v) || fail "dtapprbl -v failed"
[ "$version" = "$bin/dtapprbl: Versi: V15.05.28" ] || fail "dtapprbl -v said: $version"
"$bin/pvmkdb" demo "$dest/db" || fail "pvmkdb demo failed"
status=0
(cd "$dest/db" && TEMP="$dest" PRANVEL_DRIVE_C="$dest/c" "$bin/dtapprbl" all >/dev/null) ||
  status=$?
[ "$status" -eq 0 ] || fail "dtapprbl all ended with status $status"
grep -q '^Selesai: ' "$dest/db/pvindex.out" || fail "pvindex.out of the repair is not complete"

if ! grep -q '^PV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  for p in "${programs[@]}"; do
    if ldd "$bin/$p" | grep -Eq 'lib(asan|ubsan|lsan|tsan)'; then
      fail "$p links a sanitizer run-time"
    fi
  done
fi
echo "install test: ${#programs[@]} programs and their manual pages installed and working"
