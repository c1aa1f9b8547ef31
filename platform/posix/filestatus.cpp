#include "platform/filestatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FileTime regular_file_time(const std::string& path, std::time_t& modified) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FileTime::kNotRegular;
  // Not blocking: the entry may have become a FIFO since it was looked at.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FileTime::kOpenFailed;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return FileTime::kStatusFailed;
  }
  close(fd);
  if (!S_ISREG(st.st_mode)) return FileTime::kNotRegular;
  modified = st.st_mtime;
  return FileTime::kRegular;
}
