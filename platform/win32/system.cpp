#include "platform/system.h"

#include <io.h>
#include <windows.h>

#include <cstdlib>

uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

namespace {

// The console that the handle leads to, or null. The run-time calls the NUL device a terminal
// as well; only a console has a console mode.
HANDLE console_of(int fd) {
  if (_isatty(fd) == 0) return nullptr;
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
  return handle;
}

bool screen_of(int fd, CONSOLE_SCREEN_BUFFER_INFO& info) {
  HANDLE console = console_of(fd);
  return console != nullptr && GetConsoleScreenBufferInfo(console, &info) != 0;
}

// The console whose mode was changed, and the mode it had.
HANDLE g_changed = nullptr;
DWORD g_mode_before = 0;

void give_mode_back() {
  SetConsoleMode(g_changed, g_mode_before);
}

}  // namespace

bool is_terminal(int fd) {
  return console_of(fd) != nullptr;
}

int terminal_columns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return screen_of(fd, info) ? info.dwSize.X : 0;
}

int terminal_cursor_column(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return screen_of(fd, info) ? info.dwCursorPosition.X : -1;
}

bool terminal_escapes(int fd) {
  HANDLE console = console_of(fd);
  DWORD mode = 0;
  if (console == nullptr || GetConsoleMode(console, &mode) == 0) return false;
  // Whether the console acts on the sequences is seen on a screen buffer of its own, which is
  // never shown: ESC 7 ESC 8 written there leaves its cursor where it was.
  HANDLE check =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (check == INVALID_HANDLE_VALUE) return false;
  constexpr char kCheck[] = "\0337\0338";
  DWORD check_mode = 0;
  DWORD written = 0;
  CONSOLE_SCREEN_BUFFER_INFO after{};
  const bool acts = GetConsoleMode(check, &check_mode) != 0 &&
                    SetConsoleMode(check, check_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 &&
                    WriteConsoleA(check, kCheck, sizeof kCheck - 1, &written, nullptr) != 0 &&
                    GetConsoleScreenBufferInfo(check, &after) != 0 &&
                    after.dwCursorPosition.X == 0 && after.dwCursorPosition.Y == 0;
  CloseHandle(check);
  if (!acts) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  if (SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) return false;
  if (g_changed == nullptr) {
    g_changed = console;
    g_mode_before = mode;
    std::atexit(give_mode_back);
  }
  return true;
}
