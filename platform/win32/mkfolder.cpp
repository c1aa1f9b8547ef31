#include "platform/mkfolder.h"

#include <direct.h>
#include <windows.h>

#include <cerrno>

namespace {

bool is_folder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool make_folders(const std::string& path) {
  // Each folder above it first; a drive ("c:") or a share's root ("\\server\share", either
  // separator) is there already and never made: Wine would make a server or a share as a folder
  // of its own.
  constexpr const char* kSeparators = "/\\";
  std::string::size_type pos = path.find_first_of(kSeparators, 1);
  if (pos == 1 && (path[0] == '/' || path[0] == '\\')) {
    pos = path.find_first_of(kSeparators, 2);  // the end of the server's name
    if (pos != std::string::npos) pos = path.find_first_of(kSeparators, pos + 1);  // the share's
    if (pos == std::string::npos || path.find_first_not_of(kSeparators, pos) == std::string::npos) {
      if (is_folder(path)) return true;
      errno = ENOENT;
      return false;
    }
    pos = path.find_first_of(kSeparators, pos + 1);
  }
  for (; pos != std::string::npos; pos = path.find_first_of(kSeparators, pos + 1)) {
    const std::string above = path.substr(0, pos);
    if (above.back() != ':' && !is_folder(above)) _mkdir(above.c_str());
  }
  if (_mkdir(path.c_str()) == 0) return true;
  const int error = errno;
  if (is_folder(path)) return true;
  errno = error;
  return false;
}

bool make_new_folder(const std::string& path) {
  return _mkdir(path.c_str()) == 0;
}

bool make_folder(std::string_view windows_path) {
  const std::string path(windows_path);
  if (is_folder(path)) return true;
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  _mkdir(path.c_str());
  return is_folder(path);
}
