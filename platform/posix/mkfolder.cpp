#include "platform/mkfolder.h"

#include <sys/stat.h>

#include "platform/winfile.h"
#include "platform/winpath.h"

bool make_folders(const std::string& path) {
  for (std::string::size_type pos = path.find('/', 1); pos != std::string::npos;
       pos = path.find('/', pos + 1)) {
    mkdir(path.substr(0, pos).c_str(), 0777);
  }
  mkdir(path.c_str(), 0777);
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folder(std::string_view windows_path) {
  if (win::directory_exists_nocase(windows_path)) return true;
  if (win::exists_nocase(windows_path)) return false;
  mkdir(to_local_path(windows_path).c_str(), 0777);
  return win::directory_exists_nocase(windows_path);
}
