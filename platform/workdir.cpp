/*
 * Makes chains of folders, changes the current folder, and saves the current one so that restore
 * can return to it.
 */
#include "platform/workdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void make_folders(const std::string& path) {
  // Starting at 1 skips a leading slash; each mkdir result, including one for an existing folder,
  // is ignored.
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos;
       pos = path.find('/', pos + 1)) {
    ::mkdir(path.substr(0, pos).c_str(), 0777);
  }
  ::mkdir(path.c_str(), 0777);
}

int change_folder(const std::string& path) {
  return ::chdir(path.c_str());
}

SavedFolder::SavedFolder() {
  // A folder held open can be reached by fchdir even after a rename; its path is kept only when
  // opening fails.
  fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) != nullptr) path_ = buf;
  }
}

SavedFolder::~SavedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

int SavedFolder::restore() const {
  if (fd_ >= 0) return ::fchdir(fd_);
  if (!path_.empty()) return ::chdir(path_.c_str());
  return -1;
}
