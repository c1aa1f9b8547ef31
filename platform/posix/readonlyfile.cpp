/*
 * Opens a file read-only by a Windows path found without regard to case and reads from it; a
 * negative fd_ stands for no file.
 */
#include "platform/readonlyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/winfile.h"

ReadOnlyFile::ReadOnlyFile(std::string_view windows_path) : fd_(win::open_nocase(windows_path)) {
  // Linux opens a folder for reading; here it counts as no file.
  struct stat st;
  if (fd_ >= 0 && (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(fd_);
    fd_ = -1;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) close(fd_);
}

long ReadOnlyFile::read(void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    // Interrupted reads are retried; otherwise the count, 0 at end, or -1 is returned.
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}
