/*
 * Counts the process's handles and finds the lowest free descriptor number by opening NUL and
 * closing it again.
 */
#include "platform/openhandles.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

int open_handle_count() {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

int lowest_free_handle() {
  const int fd = _open("NUL", _O_RDONLY | _O_BINARY);
  if (fd >= 0) _close(fd);
  return fd;
}

bool reuse_handle_number(int source, int target) {
  return _dup2(source, target) == 0;
}
