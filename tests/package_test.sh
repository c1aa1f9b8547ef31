#!/usr/bin/env bash
# Makes the Debian packages of a build as `make package` does, into a scratch folder, and
# checks them: lintian -EvIL +pedantic finds no error and no warning in the package or in its
# -dbgsym package (what it says at the information level is shown); and what lintian leaves
# alone: the package's version is the changelog's latest, no package is named twice among
# its dependencies, the README finds its pictures, the menu entry is valid and its icon is in
# the package, the -dbgsym package holds the debug information of every program
# by its build ID, and the packed programs run (the version, then a repair of the sample
# database).
#   package_test.sh <build folder> <version>
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
scratch=$(mktemp -d /tmp/pvpackageXXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

for tool in lintian desktop-file-validate; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/install-deps.sh test installs it)"
done
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.out" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.out")"
deb=$scratch/pranvel-tools_${version}_amd64.deb
ddeb=$scratch/pranvel-tools-dbgsym_${version}_amd64.ddeb
[ -f "$deb" ] && [ -f "$ddeb" ] || fail "cpack made $(ls "$scratch" | tr '\n' ' ')"

if ! lintian -EvIL +pedantic --fail-on error,warning "$deb" "$ddeb" >"$scratch/lintian.out" 2>&1; then
  grep -E '^[EWX]:' "$scratch/lintian.out" >&2 || cat "$scratch/lintian.out" >&2
  fail "lintian found errors or warnings"
fi
grep '^I:' "$scratch/lintian.out" || true

root=$scratch/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/pranvel-tools

latest=$(gzip -dc "$doc/changelog.gz" | sed -n '1s/^pranvel-tools (\([^)]*\)).*/\1/p')
[ "$latest" = "$version" ] || fail "the changelog's latest entry is ${latest:-unreadable}, not $version"

depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
twice=$(sort <<<"$depends" | uniq -d)
[ -z "$twice" ] || fail "Depends names $(echo $twice) more than once"

links=$(grep -o '](docs/[^)]*)' "$doc/README.md" | sed 's/^](//; s/)$//')
[ -n "$links" ] || fail "the packed README links no picture"
for link in $links; do
  [ -f "$doc/$link" ] || fail "the README's $link is not in the package beside it"
done

entry=$root/usr/share/applications/pvindexw.desktop
problems=$(desktop-file-validate "$entry" 2>&1) && [ -z "$problems" ] ||
  fail "the menu entry: $problems"
icon=$(sed -n 's/^Icon=//p' "$entry")
ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1 ||
  fail "the menu entry's icon $icon is not in the package"

dpkg-deb -x "$ddeb" "$scratch/debug"
for program in "$root"/usr/bin/*; do
  id=$(readelf -n "$program" | sed -n 's/^ *Build ID: *//p')
  [ -n "$id" ] || fail "$(basename "$program") has no build ID"
  [ -f "$scratch/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
    fail "the -dbgsym package has no debug information for $(basename "$program")"
done

bin=$root/usr/bin
said=$("$bin/dtapprbl" -v) || fail "the packed dtapprbl -v failed"
[ "$said" = "$bin/dtapprbl: Versi: V$version" ] || fail "the packed dtapprbl -v said: $said"
"$bin/pvmkdb" demo "$scratch/db" >/dev/null || fail "the packed pvmkdb failed"
status=0
(cd "$scratch/db" && TEMP="$scratch" PRANVEL_DRIVE_C="$scratch/c" "$bin/dtapprbl" all >/dev/null) ||
  status=$?
[ "$status" -eq 0 ] || fail "the packed dtapprbl all ended with status $status"
echo "package test: $(basename "$deb") and $(basename "$ddeb") pass lintian and work"
