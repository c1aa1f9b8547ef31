#include "platform/folders.h"

#include <direct.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win32/lasterror.h"

bool change_folder(std::string_view windows_path) {
  return _chdir(std::string(windows_path).c_str()) == 0;
}

bool enter_folder(const std::string& path) {
  return _chdir(path.c_str()) == 0;
}

SavedFolder::SavedFolder() {
  if (char* path = _getcwd(nullptr, 0); path != nullptr) {
    path_ = path;
    std::free(path);
  }
}

SavedFolder::~SavedFolder() = default;

bool SavedFolder::held() const {
  return !path_.empty();
}

bool SavedFolder::restore() const {
  return held() && _chdir(path_.c_str()) == 0;
}

bool read_folder_entries(const std::string& path, std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return errno_from_last_error();
  // Every entry names a file: none has a slot of its own to tell apart.
  do entries.push_back({found.cFileName, 1});
  while (FindNextFileA(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  if (!complete) errno_from_last_error();
  FindClose(search);
  return complete;
}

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

std::string drive_root(char letter) {
  return std::string(1, letter) + ":";
}

std::string to_local_path(std::string_view windows_path) {
  return std::string(windows_path);
}
