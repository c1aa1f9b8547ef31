#include "platform/fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/filehandle.h"

bool sync_file(const std::string& path) {
  const int fd = open_read_only(path);
  if (fd < 0) return false;
  const bool synced = sync_handle(fd);
  return close_handle(fd) && synced;
}

bool sync_folder_of(const std::string& path) {
  const std::string folder = folder_of(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

bool name_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link fails on an existing target.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

bool rename_replacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_name(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

namespace {

// The closes that give back the space of removed files. Never destroyed: a thread still
// running when the program ends is waited for by finish_releases, registered with atexit.
std::mutex g_releases_mutex;
std::vector<std::thread>& releases() {
  static auto* threads = new std::vector<std::thread>;
  return *threads;
}

}  // namespace

bool remove_name_release_later(const std::string& path) {
  // The removal of the name is what the caller waits for; the file's blocks are freed when its
  // last handle is closed, here on a thread of its own.
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    if (held >= 0) ::close(held);
    errno = error;
    return false;
  }
  if (held >= 0) {
    const std::lock_guard<std::mutex> lock(g_releases_mutex);
    static const bool registered = std::atexit(finish_releases) == 0;
    (void)registered;
    releases().emplace_back([held] { ::close(held); });
  }
  return true;
}

void finish_releases() {
  const std::lock_guard<std::mutex> lock(g_releases_mutex);
  for (std::thread& t : releases()) t.join();
  releases().clear();
}

std::string final_target(const std::string& path) {
  // As many links as the system itself follows before it calls it a loop.
  constexpr int kMaxLinks = 40;
  std::string name = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(name.c_str(), target.data(), PATH_MAX);
    if (n <= 0) return name;
    const std::string text(target.data(), static_cast<std::size_t>(n));
    name = text.front() == '/' ? text : folder_of(name) + text;
  }
  return path;
}

FileOwnership ownership_of(const std::string& path) {
  FileOwnership o;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return o;
  o.known = true;
  o.uid = st.st_uid;
  o.gid = st.st_gid;
  o.mode = st.st_mode & 07777;
  return o;
}

bool give_ownership(int fd, const FileOwnership& ownership) {
  if (!ownership.known) return true;
  bool all = true;
  int error = 0;
  if (::fchown(fd, ownership.uid, ownership.gid) != 0) {
    // Without the right to give the file away, the group alone may still be given; the
    // first failure is the one reported.
    error = errno;
    all = false;
    [[maybe_unused]] const int group_given = ::fchown(fd, static_cast<uid_t>(-1), ownership.gid);
  }
  // After a change of owner the system may have cleared the set-id bits: the mode goes last.
  if (::fchmod(fd, ownership.mode) != 0) {
    if (all) error = errno;
    all = false;
  }
  if (!all) errno = error;
  return all;
}
