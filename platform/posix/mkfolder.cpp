/*
 * Makes folders: make_folders builds every missing parent along a slash path, make_new_folder
 * makes one folder that must not exist yet, and make_folder makes a drive-style path through the
 * case-insensitive checks.
 */
#include "platform/mkfolder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/winfile.h"
#include "platform/winpath.h"

// Failures of the parent mkdir calls are ignored; only the last mkdir, or a folder already there,
// decides.
bool make_folders(const std::string& path) {
  for (std::string::size_type pos = path.find('/', 1); pos != std::string::npos;
       pos = path.find('/', pos + 1)) {
    mkdir(path.substr(0, pos).c_str(), 0777);
  }
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = error;
  return false;
}

bool make_new_folder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

bool make_folder(std::string_view windows_path) {
  if (win::directory_exists_nocase(windows_path)) return true;
  if (win::exists_nocase(windows_path)) return false;
  mkdir(to_local_path(windows_path).c_str(), 0777);
  return win::directory_exists_nocase(windows_path);
}
