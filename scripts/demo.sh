#!/usr/bin/env bash
# Shows what the build holds so far.
set -euo pipefail
build=${1:-build}
echo "Built programs in $build/bin:"
ls -1 "$build/bin"
