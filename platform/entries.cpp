/*
 * Checks for folder entries with lstat, and renames without replacing through renameat2's
 * RENAME_NOREPLACE, falling back to check-then-rename.
 */
#include "platform/entries.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL or ENOSYS, an unsupported call or flag, fall through; other errors end here.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace rename: check first, then rename.
  if (entry_exists(to)) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
}
