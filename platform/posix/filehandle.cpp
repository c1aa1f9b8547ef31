/*
 * Thin wrappers over POSIX descriptors: each open returns a close-on-exec descriptor or -1, and
 * the size, seek, read and write calls pass on the system result, -1 on failure with errno set by
 * the system.
 */
#include "platform/filehandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Positions and sizes are 64-bit whatever the build's file-offset setting.
static_assert(sizeof(off_t) == 8);

int open_read_write(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

int open_or_create(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// O_EXCL makes the open fail when the name already exists, so only one creator can succeed.
int create_new_file(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Write-only, with mode 0600 further reduced by the umask, so only the owner can read or write it.
int create_owner_file(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

int open_read_only(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool close_handle(int fd) {
  return ::close(fd) == 0;
}

int64_t handle_size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

bool sync_handle(int fd) {
  return ::fsync(fd) == 0;
}

int64_t seek_handle(int fd, int64_t pos) {
  return ::lseek(fd, static_cast<off_t>(pos), SEEK_SET);
}

// May return fewer bytes than asked for; 0 means end of file.
long read_some(int fd, void* buf, std::size_t len) {
  return static_cast<long>(::read(fd, buf, len));
}

long write_some(int fd, const void* buf, std::size_t len) {
  return static_cast<long>(::write(fd, buf, len));
}

// pread and pwrite leave the descriptor's own position where it was.
long read_some_at(int fd, int64_t off, void* buf, std::size_t len) {
  return static_cast<long>(::pread(fd, buf, len, static_cast<off_t>(off)));
}

long write_some_at(int fd, int64_t off, const void* buf, std::size_t len) {
  return static_cast<long>(::pwrite(fd, buf, len, static_cast<off_t>(off)));
}

// True only if the folder opens and yields at least one entry; on Linux even an empty folder lists
// dot and dot-dot.
bool folder_can_be_listed(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  const bool any = ::readdir(dir) != nullptr;
  ::closedir(dir);
  return any;
}
