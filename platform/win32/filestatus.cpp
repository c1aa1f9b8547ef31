/*
 * Tells whether a path is a regular file and gives its modification time, checking the type by
 * name first and again on the opened file.
 */
#include "platform/filestatus.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

FileTime regular_file_time(const std::string& path, std::time_t& modified) {
  struct _stat64 st;
  if (_stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) {
    return FileTime::kNotRegular;
  }
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return FileTime::kOpenFailed;
  const bool status = _fstat64(fd, &st) == 0;
  // Kept so that _close cannot overwrite the failed status call's error.
  const int err = errno;
  _close(fd);
  if (!status) {
    errno = err;
    return FileTime::kStatusFailed;
  }
  if ((st.st_mode & _S_IFMT) != _S_IFREG) return FileTime::kNotRegular;
  modified = static_cast<std::time_t>(st.st_mtime);
  return FileTime::kRegular;
}
