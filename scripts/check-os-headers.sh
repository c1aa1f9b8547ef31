#!/usr/bin/env bash
# check-os-headers.sh [FOLDER]: lists every file outside FOLDER/platform/ that includes an
# operating-system header and fails when there is one: platform/ is the programs' one
# boundary with the operating system. FOLDER is the source folder unless given. Looks at
# every file that git tracks (programs, tests, tools, bench, fuzz), else at every file below
# the folder when it is not a git checkout.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# POSIX and Linux headers, then Windows headers (whose names are matched in any case).
posix='unistd|fcntl|dirent|spawn|pwd|grp|poll|signal|termios|pthread|sched|semaphore|dlfcn|'
posix+='libgen|glob|fnmatch|ftw|fts|utime|utmp|syslog|netdb|ifaddrs|mntent|paths|err|'
posix+='(sys|linux|asm|arpa|netinet|net)/[a-z0-9_/]+'
windows='windows|winbase|windef|winnt|winuser|wincon|winerror|winsock2?|ws2tcpip|io|direct|'
windows+='process|conio|share|shlobj|shellapi|tlhelp32|psapi|fileapi|handleapi|synchapi|'
windows+='processthreadsapi|errhandlingapi|winreg|winioctl|ntdef|ntstatus|aclapi|sddl'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"](($posix)|(?i:$windows))\\.h[>\"]"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z; }
else
  list() { find . -type f -not -path './build*' -not -path './.git/*' -printf '%P\0'; }
fi

found=$(list | grep -zv '^platform/' | xargs -0 -r grep -nHP "$pattern" -- 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "operating-system headers outside platform/ (their calls belong behind a platform/ header):" >&2
  echo "$found" >&2
  echo "$(cut -d: -f1 <<<"$found" | sort -u | wc -l) files" >&2
  exit 1
fi
echo "no operating-system header outside platform/"
