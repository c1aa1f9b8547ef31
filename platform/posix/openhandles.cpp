/*
 * Counts this process's open descriptors by listing /proc/self/fd, giving -1 on any error; the
 * count includes the descriptor the listing itself holds.
 */
#include "platform/openhandles.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

int open_handle_count() {
  std::error_code ec;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  return ec ? -1 : count;
}

int lowest_free_handle() {
  // open gives the lowest unused number, so that number is the answer; the descriptor is closed
  // again at once.
  const int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) close(fd);
  return fd;
}

bool reuse_handle_number(int source, int target) {
  // dup2 first closes whatever target held.
  return dup2(source, target) == target;
}
