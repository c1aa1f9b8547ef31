#include "platform/filehandle.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>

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
