#include "platform/curfolder.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/winfile.h"

bool change_folder(std::string_view windows_path) {
  return chdir(win::local_path_nocase(windows_path).c_str()) == 0;
}

bool enter_folder(const std::string& path) {
  return chdir(path.c_str()) == 0;
}

// A path handle needs no right to read the folder and is enough to go back into it.
SavedFolder::SavedFolder() : handle_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

bool SavedFolder::held() const {
  return handle_ >= 0;
}

SavedFolder::~SavedFolder() {
  if (handle_ >= 0) close(handle_);
}

bool SavedFolder::restore() const {
  return handle_ >= 0 && fchdir(handle_) == 0;
}
