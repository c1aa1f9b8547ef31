#include "platform/folderpath.h"

#include <windows.h>

#include <cerrno>

#include "platform/win32/lasterror.h"

std::string path_refusal(std::string_view) {
  return "";
}

// Not std::filesystem::absolute: the C++ library of this build takes no "\\server" for the
// name of a root, drops all but one of the leading separators and so puts a network path on
// the current drive ("\\server\share" becomes "C:\server\share").
bool full_path(const std::string& path, std::string* full) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return errno_from_last_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      *full = buffer;
      return true;
    }
    buffer.assign(n, '\0');  // n counts the terminating zero as well
  }
}
