#!/usr/bin/env bash
# The header check on a small tree: which includes it reports, which it lets pass, and that
# platform/ may include anything.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/scripts/check-os-headers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "header check test: $*" >&2; exit 1; }

reported=('#include <unistd.h>' '#include "fcntl.h"' '  #  include <sys/stat.h>'
          '#include <sys/mman.h>' '#include <Windows.h>' '#include <windows.h>' '#include <io.h>'
          '#include <direct.h>' '#include <process.h>' '#include <signal.h>' '#include <poll.h>'
          '#include <pthread.h>' '#include <termios.h>' '#include <linux/fs.h>')
passed=('#include <csignal>' '#include <cstdio>' '#include "platform/testing.h"'
        '#include "engine/io.h"' '// #include <unistd.h> is not used' '#include <filesystem>')

mkdir -p "$tree/platform/win32" "$tree/engine"
for include in "${reported[@]}" "${passed[@]}"; do
  printf '%s\n' "$include" >>"$tree/platform/win32/all.cpp"
done
printf '%s\n' "${passed[@]}" >"$tree/engine/clean.cpp"
"$check" "$tree" >/dev/null 2>&1 || fail "reported a tree whose OS headers are all in platform/"

for include in "${reported[@]}"; do
  printf '%s\n' "$include" >"$tree/engine/bad.h"
  if out=$("$check" "$tree" 2>&1); then fail "missed: $include"; fi
  grep -qF "engine/bad.h:1:" <<<"$out" || fail "did not name the file of: $include"
done
echo "header check test: ${#reported[@]} includes reported, ${#passed[@]} let pass"
