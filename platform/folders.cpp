/*
 * Enters folders, makes every folder of a path, and holds the current folder for a later return:
 * by an open handle or, when that open fails, by its getcwd name.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

bool enter_folder(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

bool make_folders(const std::string& path) {
  // Searching from 1 skips a leading slash, so "/a/b" makes "/a" and then "/a/b".
  for (std::string::size_type pos = path.find('/', 1); pos != std::string::npos;
       pos = path.find('/', pos + 1)) {
    ::mkdir(path.substr(0, pos).c_str(), 0777);
  }
  ::mkdir(path.c_str(), 0777);
  struct stat st;
  // Only this check decides the result; failures of the mkdir calls above are ignored.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

SavedFolder::SavedFolder() {
  fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    std::vector<char> buf(4096);
    if (::getcwd(buf.data(), buf.size()) != nullptr) path_ = buf.data();
  }
}

SavedFolder::~SavedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool SavedFolder::restore() const {
  if (fd_ >= 0) return ::fchdir(fd_) == 0;
  if (!path_.empty()) return ::chdir(path_.c_str()) == 0;
  errno = ENOENT;
  return false;
}
