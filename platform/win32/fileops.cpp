#include "platform/fileops.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/win32/lasterror.h"

bool sync_file(const std::string& path) {
  // The system writes a file's buffers out only through a handle that may write.
  const int fd = _open(path.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return false;
  const bool synced = _commit(fd) == 0;
  const int err = errno;
  const bool closed = _close(fd) == 0;
  if (!synced) errno = err;
  return synced && closed;
}

// The file system keeps a folder's names with the files themselves: there is nothing to sync.
bool sync_folder_of(const std::string&) {
  return true;
}

bool name_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES || errno_from_last_error();
}

bool rename_no_replace(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0 ||
         errno_from_last_error();
}

bool rename_replacing(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
         errno_from_last_error();
}

bool remove_name(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0 || errno_from_last_error();
}

// Windows gives a removed file's space back without keeping the caller waiting for long, and
// removes no file that a handle holds open without sharing its removal.
bool remove_name_release_later(const std::string& path) {
  return remove_name(path);
}

void finish_releases() {}

std::string final_target(const std::string& path) {
  return path;
}

FileOwnership ownership_of(const std::string& path) {
  FileOwnership o;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return o;
  o.known = true;
  o.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  return o;
}

bool give_ownership(int fd, const FileOwnership& ownership) {
  if (!ownership.known) return true;
  HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
    return errno_from_last_error();
  }
  const bool read_only = (ownership.mode & 0200) == 0;
  DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (read_only) attributes |= FILE_ATTRIBUTE_READONLY;
  // No attribute at all means "leave them as they are": a plain file says so by name.
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0 ||
         errno_from_last_error();
}
