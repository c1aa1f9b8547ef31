/*
 * Changes the current folder; SavedFolder notes it at construction, and restore returns there.
 */
#include "platform/curfolder.h"

#include <direct.h>

#include <cstdlib>

bool change_folder(std::string_view windows_path) {
  return _chdir(std::string(windows_path).c_str()) == 0;
}

bool enter_folder(const std::string& path) {
  return _chdir(path.c_str()) == 0;
}

SavedFolder::SavedFolder() {
  // A failed read leaves the path empty, so held is false and restore fails.
  if (char* path = _getcwd(nullptr, 0); path != nullptr) {
    path_ = path;
    std::free(path);
  }
}

SavedFolder::~SavedFolder() = default;

bool SavedFolder::held() const {
  return !path_.empty();
}

bool SavedFolder::restore() const {
  return held() && _chdir(path_.c_str()) == 0;
}
