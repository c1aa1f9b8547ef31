#include "platform/system.h"

#include <sys/ioctl.h>
#include <unistd.h>

uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

int terminal_columns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int terminal_cursor_column(int /*fd*/) {
  // Only the terminal knows; asking it means reading its answer from its input.
  return -1;
}

bool terminal_escapes(int fd) {
  return is_terminal(fd);
}
