/*
 * Renames without replacing any entry that matches the target in letter case: a case-blind check
 * first, then a kernel no-replace rename, or a plain rename where that is lacking.
 */
#include "platform/noreplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/winfile.h"

bool rename_noreplace(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return false;
  std::string existing = resolve_path_nocase(to);
  // existing != from lets a rename to another case of from's own name through.
  if (lstat(existing.c_str(), &st) == 0 && existing != from) {
    errno = EEXIST;
    return false;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: the check above must do.
  return std::rename(from.c_str(), to.c_str()) == 0;
}
