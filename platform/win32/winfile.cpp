#include "platform/winfile.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <string>

// The header's values, taken before the system's header defines macros of the same names.
namespace {
constexpr win::DWORD kNoMoreFiles = win::ERROR_NO_MORE_FILES;
constexpr win::DWORD kAccessDenied = win::ERROR_ACCESS_DENIED;
constexpr win::DWORD kPathNotFound = win::ERROR_PATH_NOT_FOUND;
constexpr win::DWORD kMaxPath = win::MAX_PATH;
constexpr win::DWORD kReadOnly = win::FILE_ATTRIBUTE_READONLY;
constexpr win::DWORD kDirectory = win::FILE_ATTRIBUTE_DIRECTORY;
const win::HANDLE kNoSearch = win::INVALID_HANDLE_VALUE;
}  // namespace

#include <windows.h>

static_assert(kNoMoreFiles == ERROR_NO_MORE_FILES && kAccessDenied == ERROR_ACCESS_DENIED &&
              kPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kMaxPath == MAX_PATH && kReadOnly == FILE_ATTRIBUTE_READONLY &&
              kDirectory == FILE_ATTRIBUTE_DIRECTORY);

namespace win {
namespace {

void copy_found(const ::WIN32_FIND_DATAA& from, WIN32_FIND_DATAA* to) {
  to->dwFileAttributes = from.dwFileAttributes;
  to->nFileSizeHigh = from.nFileSizeHigh;
  to->nFileSizeLow = from.nFileSizeLow;
  std::memcpy(to->cFileName, from.cFileName, sizeof to->cFileName);
}

DWORD attributes_of(std::string_view path) {
  return ::GetFileAttributesA(std::string(path).c_str());
}

}  // namespace

std::string local_path_nocase(std::string_view windows_path) {
  return std::string(windows_path);
}

std::string resolve_path_nocase(const std::string& path) {
  return path;
}

int open_nocase(std::string_view windows_path) {
  return _open(std::string(windows_path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

bool exists_nocase(std::string_view windows_path) {
  return attributes_of(windows_path) != INVALID_FILE_ATTRIBUTES;
}

bool directory_exists_nocase(std::string_view windows_path) {
  const DWORD attributes = attributes_of(windows_path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kDirectory) != 0;
}

DWORD GetLastError() {
  return ::GetLastError();
}

void SetLastError(DWORD code) {
  ::SetLastError(code);
}

BOOL CopyFileA(const char* existing_file, const char* new_file, BOOL fail_if_exists) {
  // Windows refuses to replace a read-only file; Wine running as root would write it all the
  // same, so the refusal is made here as the system makes it.
  const DWORD target = attributes_of(new_file);
  if (!fail_if_exists && target != INVALID_FILE_ATTRIBUTES && (target & kReadOnly) != 0) {
    ::SetLastError(kAccessDenied);
    return kFalse;
  }
  return ::CopyFileA(existing_file, new_file, fail_if_exists);
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
  ::WIN32_FIND_DATAA data;
  HANDLE search = ::FindFirstFileA(pattern, &data);
  if (search != kNoSearch) copy_found(data, found);
  return search;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found) {
  ::WIN32_FIND_DATAA data;
  if (!::FindNextFileA(search, &data)) return kFalse;
  copy_found(data, found);
  return kTrue;
}

BOOL FindClose(HANDLE search) {
  return ::FindClose(search);
}

void Sleep(DWORD milliseconds) {
  ::Sleep(milliseconds);
}

}  // namespace win

// A folder does not open here: the run-time refuses it.
win::ReadOnlyFile::ReadOnlyFile(std::string_view windows_path)
    : fd_(win::open_nocase(windows_path)) {}

win::ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) _close(fd_);
}

long win::ReadOnlyFile::read(void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  // The run-time reads at most INT_MAX bytes at once.
  const unsigned count = size > 0x7fffffffu ? 0x7fffffffu : static_cast<unsigned>(size);
  return _read(fd_, buffer, count);
}
