#!/usr/bin/env bash
# Writes the demo database into a scratch folder of the build (made anew each time), repairs
# every table of it with dtapprbl and shows the run's log.
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
demo="$(cd "$build" && pwd)/demo"
rm -rf "$demo"
"$bin/pvmkdb" demo "$demo"
echo "Demo database written to $demo"
echo
echo "== dtapprbl all =="
status=0
(cd "$demo" && PATH="$bin:$PATH" dtapprbl all) || status=$?
echo
echo "== $demo/pvindex.out =="
cat "$demo/pvindex.out"
echo
echo "dtapprbl ended with status $status"
exit "$status"
