#!/usr/bin/env bash
# Writes the demo database into a scratch folder of the build and lists it.
set -euo pipefail
build=${1:-build}
demo="$build/demo"
rm -rf "$demo"
"$build/bin/pvmkdb" demo "$demo"
echo "Demo database in $demo:"
ls -l "$demo"
