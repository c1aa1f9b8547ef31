#!/usr/bin/env bash
# Installs the Debian packages of the sets named, and nothing when they are all present:
#   scripts/install-deps.sh SET...
#
#   build    building and running the programs: the compiler, CMake, Ninja, ccache, Qt 6, and
#            the programs the tools run (uncompress from ncompress, gzip, tar)
#   demo     make demo: build
#   package  make package: build, and the programs CPack runs (dpkg-shlibdeps, file)
#   windows  make windows and make windows-package: build, the MinGW-w64 compiler, NSIS, and
#            groff for the manual pages as text
#   test     make test: build, package and windows, and GoogleTest (with its sources, which
#            the Windows tests compile), Xvfb and xdotool for the window's tests, Wine for the
#            Windows tests, man for the install test, lintian and desktop-file-validate for
#            the package test, python3 whose JSON parser reads pvcheck --json in the tests
#   fuzz     make fuzz: build, clang and its sanitizer and libFuzzer run-time
#   bench    bench/rebuild: build, sqlite and mariadb (the other benchmarks need build)
#   sqlite   sqlite3, which bench/rebuild times
#   mariadb  mariadbd and myisamchk (Debian's mariadb-server), which bench/rebuild times
#   profile  bench/rebuild --profile: build, perf and valgrind
#   screenshot  scripts/screenshot.sh: Xvfb, xdotool, ImageMagick and Wine
#
# No service starts while the packages install (a policy-rc.d that refuses every start is in
# place unless the machine has one of its own), and a database service that the install
# brought is disabled and, if it runs all the same, stopped: Debian's mariadb-server enables
# and starts its server, and the benchmarks run theirs on their own.
set -euo pipefail

declare -A sets=(
  [build]="cmake ninja-build g++ ccache qt6-base-dev ncompress gzip tar"
  [demo]="@build"
  [package]="@build dpkg-dev file"
  [windows]="@build g++-mingw-w64-x86-64-posix nsis groff-base"
  [test]="@build @package @windows libgtest-dev googletest xvfb xdotool wine wine64 man-db lintian
          desktop-file-utils python3"
  [fuzz]="@build clang libclang-rt-14-dev"
  [bench]="@build @sqlite @mariadb"
  [sqlite]="sqlite3"
  [mariadb]="mariadb-server"
  [profile]="@build linux-perf valgrind"
  [screenshot]="xvfb xdotool imagemagick wine wine64"
)
# Packages that bring a service, and the service's name.
declare -A services=([mariadb-server]=mariadb)

usage() {
  awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0" >&2
  exit 2
}
[ $# -gt 0 ] || usage

declare -A wanted=()
add_set() {
  local item
  [ -n "${sets[$1]+set}" ] || { echo "install-deps.sh: no set $1" >&2; usage; }
  for item in ${sets[$1]}; do
    if [[ "$item" == @* ]]; then add_set "${item#@}"; else wanted[$item]=1; fi
  done
}
for set in "$@"; do add_set "$set"; done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in $(printf '%s\n' "${!wanted[@]}" | sort); do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  trap '$SUDO rm -f "$policy"' EXIT
  trap 'exit 130' INT TERM
  printf '#!/bin/sh\n# No service starts while scripts/install-deps.sh installs packages.\nexit 101\n' |
    $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"

# A service that came with these packages is disabled, and stopped if it started.
for p in "${missing[@]}"; do
  service=${services[$p]:-}
  [ -n "$service" ] || continue
  if command -v systemctl >/dev/null; then
    $SUDO systemctl disable --quiet "$service.service" 2>/dev/null || true
  fi
  if [ -x "/etc/init.d/$service" ]; then
    $SUDO update-rc.d "$service" disable >/dev/null 2>&1 || true
  fi
  if service "$service" status >/dev/null 2>&1; then
    $SUDO service "$service" stop >/dev/null
  fi
  if command -v systemctl >/dev/null &&
    [ "$(systemctl is-enabled "$service.service" 2>/dev/null)" = enabled ]; then
    echo "install-deps.sh: the service $service is still enabled" >&2
    exit 1
  fi
  if ls /etc/rc[2-5].d/S*"$service" >/dev/null 2>&1; then
    echo "install-deps.sh: the service $service still starts with the system" >&2
    exit 1
  fi
  echo "the service $service that came with $p is disabled and not running"
done
