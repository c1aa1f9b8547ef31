#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/win32/lasterror.h"

// Large pages need a privilege that users' accounts seldom hold: the blocks take ordinary
// pages, committed whole.
size_t big_block_unit() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity > 0 ? info.dwAllocationGranularity : 65536;
}

uint8_t* big_block_allocate(size_t bytes) {
  if (bytes == 0 || bytes % big_block_unit() != 0) return nullptr;
  return static_cast<uint8_t*>(
      VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void big_block_free(uint8_t* block, size_t bytes) {
  (void)bytes;
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

namespace {

// Binary (no line-end or end-of-file byte is translated) and never inherited.
constexpr int kHandleFlags = _O_BINARY | _O_NOINHERIT;

// A transfer count as the run-time's calls take it.
unsigned int count_of(std::size_t len) {
  return len > INT_MAX ? INT_MAX : static_cast<unsigned int>(len);
}

// Runs one transfer at off and puts the handle's position back where it was. A position that
// cannot be put back fails the call: the caller's note of the position would be wrong.
template <typename Transfer>
long at_offset(int fd, int64_t off, Transfer transfer) {
  const int64_t here = _lseeki64(fd, 0, SEEK_CUR);
  if (here < 0 || _lseeki64(fd, off, SEEK_SET) < 0) return -1;
  const long n = transfer();
  const int error = errno;
  if (_lseeki64(fd, here, SEEK_SET) < 0) return -1;
  errno = error;
  return n;
}

}  // namespace

int open_read_write(const std::string& path) {
  return _open(path.c_str(), _O_RDWR | kHandleFlags);
}

int open_or_create(const std::string& path) {
  return _open(path.c_str(), _O_RDWR | _O_CREAT | kHandleFlags, _S_IREAD | _S_IWRITE);
}

int create_new_file(const std::string& path) {
  return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | kHandleFlags, _S_IREAD | _S_IWRITE);
}

int create_owner_file(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | kHandleFlags, _S_IREAD | _S_IWRITE);
}

int open_read_only(const std::string& path) {
  return _open(path.c_str(), _O_RDONLY | kHandleFlags);
}

bool close_handle(int fd) {
  return _close(fd) == 0;
}

int64_t handle_size(int fd) {
  return _filelengthi64(fd);
}

bool sync_handle(int fd) {
  return _commit(fd) == 0;
}

int64_t seek_handle(int fd, int64_t pos) {
  return _lseeki64(fd, pos, SEEK_SET);
}

long read_some(int fd, void* buf, std::size_t len) {
  return _read(fd, buf, count_of(len));
}

long write_some(int fd, const void* buf, std::size_t len) {
  return _write(fd, buf, count_of(len));
}

long read_some_at(int fd, int64_t off, void* buf, std::size_t len) {
  return at_offset(fd, off, [&] { return read_some(fd, buf, len); });
}

long write_some_at(int fd, int64_t off, const void* buf, std::size_t len) {
  return at_offset(fd, off, [&] { return write_some(fd, buf, len); });
}

bool folder_can_be_listed(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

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

FileTime regular_file_time(const std::string& path, std::time_t& modified) {
  struct _stat64 st;
  if (_stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) {
    return FileTime::kNotRegular;
  }
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return FileTime::kOpenFailed;
  const bool status = _fstat64(fd, &st) == 0;
  const int err = errno;
  _close(fd);
  if (!status) {
    errno = err;
    return FileTime::kStatusFailed;
  }
  if ((st.st_mode & _S_IFMT) != _S_IFREG) return FileTime::kNotRegular;
  modified = static_cast<std::time_t>(st.st_mtime);
  return FileTime::kRegular;
}

namespace {

// The lock's place in the file and its length; a length of 0 reaches as far as a file can.
struct Range {
  OVERLAPPED at{};
  DWORD low = 0;
  DWORD high = 0;
};

Range range_of(std::int64_t start, std::int64_t length) {
  Range r;
  const auto first = static_cast<std::uint64_t>(start);
  const std::uint64_t count = length == 0 ? ~first : static_cast<std::uint64_t>(length);
  r.at.Offset = static_cast<DWORD>(first & 0xffffffffu);
  r.at.OffsetHigh = static_cast<DWORD>(first >> 32);
  r.low = static_cast<DWORD>(count & 0xffffffffu);
  r.high = static_cast<DWORD>(count >> 32);
  return r;
}

HANDLE handle_of(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

namespace {

LockResult take_range(int fd, std::int64_t start, std::int64_t length, DWORD kind) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || start < 0 || length < 0) {
    errno = EBADF;
    return LockResult::kFailed;
  }
  Range r = range_of(start, length);
  if (LockFileEx(handle, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, r.low, r.high, &r.at)) {
    return LockResult::kLocked;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    // The callers tell a file held by another program by errno, as after _locking.
    errno = EACCES;
    return LockResult::kRefused;
  }
  errno = errno_for_error(error);
  return LockResult::kFailed;
}

}  // namespace

LockResult lock_range(int fd, std::int64_t start, std::int64_t length) {
  return take_range(fd, start, length, LOCKFILE_EXCLUSIVE_LOCK);
}

LockResult share_range(int fd, std::int64_t start, std::int64_t length) {
  return take_range(fd, start, length, 0);
}

bool unlock_range(int fd, std::int64_t start, std::int64_t length) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || start < 0 || length < 0) {
    errno = EBADF;
    return false;
  }
  Range r = range_of(start, length);
  return UnlockFileEx(handle, 0, r.low, r.high, &r.at) != 0 || errno_from_last_error();
}

// The system's rename ignores letter case itself: it never replaces another case of the
// target's name, and it renames a file to another case of its own.
bool rename_no_replace_nocase(const std::string& from, const std::string& to) {
  return rename_no_replace(from, to);
}

bool make_removable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return errno_from_last_error();
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0 ||
         errno_from_last_error();
}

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

void close_if_open(int& fd) {
  if (fd >= 0) _close(fd);
  fd = -1;
}
