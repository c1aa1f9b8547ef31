#include "platform/noreplace.h"

#include "platform/fileops.h"

// The system's rename ignores letter case itself: it never replaces another case of the
// target's name, and it renames a file to another case of its own.
bool rename_no_replace_nocase(const std::string& from, const std::string& to) {
  return rename_no_replace(from, to);
}
