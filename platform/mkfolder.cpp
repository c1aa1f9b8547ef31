/*
 * Makes one folder from a Windows-style path; case-blind checks before and after, not mkdir's
 * result, decide the answer.
 */
#include "platform/mkfolder.h"

#include <sys/stat.h>

#include "platform/winfile.h"
#include "platform/winpath.h"

bool make_folder(std::string_view windows_path) {
  if (directory_exists_nocase(windows_path)) return true;
  if (exists_nocase(windows_path)) return false;
  mkdir(to_local_path(windows_path).c_str(), 0777);
  return directory_exists_nocase(windows_path);
}
