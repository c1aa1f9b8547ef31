/*
 * Tests whether a file opens for reading and writing, then closes it at once.
 */
#include "platform/openprobe.h"

#include <fcntl.h>
#include <unistd.h>

bool can_open_read_write(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
