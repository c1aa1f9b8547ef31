#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

bool is_terminal(int fd) {
  // The run-time calls the NUL device a terminal as well; only a console has a console mode.
  if (_isatty(fd) == 0) return false;
  DWORD mode = 0;
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
