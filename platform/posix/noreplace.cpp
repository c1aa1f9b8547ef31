/*
 * Renames without replacing while reading target names case-insensitively: an entry matching the
 * target in any letter case refuses the rename with EEXIST, unless that entry is the source
 * itself, as in a rename that only changes case.
 */
#include "platform/noreplace.h"

#include <cerrno>

#include "platform/fileops.h"
#include "platform/winfile.h"

bool rename_no_replace_nocase(const std::string& from, const std::string& to) {
  if (!name_exists(from)) return false;
  const std::string existing = win::resolve_path_nocase(to);
  if (name_exists(existing) && existing != from) {
    errno = EEXIST;
    return false;
  }
  return rename_no_replace(from, to);
}
