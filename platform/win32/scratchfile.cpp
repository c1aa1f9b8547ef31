#include "platform/scratchfile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

HANDLE os_handle(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// The file is made through Win32 to be deleted on its last close, then given a C run-time handle.
int unnamed_file() {
  // The temporary folder as it was at the first call: callers may set TEMP for the programs
  // they start to folders that come and go.
  static const std::string folder = [] {
    char path[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof path, path);
    return n == 0 || n > MAX_PATH ? std::string(".") : std::string(path, n);
  }();
  char name[MAX_PATH + 1];
  if (GetTempFileNameA(folder.c_str(), "pvp", 0, name) == 0) return -1;
  HANDLE h = CreateFileA(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

std::string file_contents(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(text.size() & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(text.size()) >> 32);
    DWORD n = 0;
    if (!ReadFile(os_handle(fd), buf, sizeof buf, &n, &at) || n == 0) break;
    text.append(buf, n);
  }
  return text;
}

void close_if_open(int& fd) {
  if (fd >= 0) _close(fd);
  fd = -1;
}
