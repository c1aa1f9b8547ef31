#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/winfile.h"

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

size_t big_block_unit() {
  return kLargePage;
}

uint8_t* big_block_allocate(size_t bytes) {
  if (bytes == 0 || bytes % kLargePage != 0 || bytes > SIZE_MAX - kLargePage) return nullptr;
  // Mapped one unit larger, then trimmed on both sides to the unit boundaries inside.
  const size_t span = bytes + kLargePage;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
  const size_t head = aligned - start;
  if (head != 0) munmap(mapped, head);
  if (span - head - bytes != 0)
    munmap(reinterpret_cast<void*>(aligned + bytes), span - head - bytes);
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system has large pages off, the block keeps small ones.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<uint8_t*>(aligned);
}

void big_block_free(uint8_t* block, size_t bytes) {
  if (block != nullptr) munmap(block, bytes);
}

// Positions and sizes are 64-bit whatever the build's file-offset setting.
static_assert(sizeof(off_t) == 8);

int open_read_write(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

int open_or_create(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

int create_new_file(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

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

long read_some(int fd, void* buf, std::size_t len) {
  return static_cast<long>(::read(fd, buf, len));
}

long write_some(int fd, const void* buf, std::size_t len) {
  return static_cast<long>(::write(fd, buf, len));
}

long read_some_at(int fd, int64_t off, void* buf, std::size_t len) {
  return static_cast<long>(::pread(fd, buf, len, static_cast<off_t>(off)));
}

long write_some_at(int fd, int64_t off, const void* buf, std::size_t len) {
  return static_cast<long>(::pwrite(fd, buf, len, static_cast<off_t>(off)));
}

bool folder_can_be_listed(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  const bool any = ::readdir(dir) != nullptr;
  ::closedir(dir);
  return any;
}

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

FileTime regular_file_time(const std::string& path, std::time_t& modified) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FileTime::kNotRegular;
  // Not blocking: the entry may have become a FIFO since it was looked at.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FileTime::kOpenFailed;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return FileTime::kStatusFailed;
  }
  close(fd);
  if (!S_ISREG(st.st_mode)) return FileTime::kNotRegular;
  modified = st.st_mtime;
  return FileTime::kRegular;
}

namespace {

int set_lock(int fd, short type, off_t start, off_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  return fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

LockResult lock_range(int fd, off_t start, off_t length) {
  if (set_lock(fd, F_WRLCK, start, length) == 0) return LockResult::kLocked;
  return (errno == EAGAIN || errno == EACCES) ? LockResult::kRefused : LockResult::kFailed;
}

LockResult share_range(int fd, off_t start, off_t length) {
  if (set_lock(fd, F_RDLCK, start, length) == 0) return LockResult::kLocked;
  return (errno == EAGAIN || errno == EACCES) ? LockResult::kRefused : LockResult::kFailed;
}

bool unlock_range(int fd, off_t start, off_t length) {
  return set_lock(fd, F_UNLCK, start, length) == 0;
}

bool rename_no_replace_nocase(const std::string& from, const std::string& to) {
  if (!name_exists(from)) return false;
  const std::string existing = win::resolve_path_nocase(to);
  if (name_exists(existing) && existing != from) {
    errno = EEXIST;
    return false;
  }
  return rename_no_replace(from, to);
}

bool make_removable(const std::string&) {
  return true;
}

namespace {

// The temporary folder as it was at the first call (TMPDIR, else /tmp): the callers may set
// the variables for the programs they start to folders that come and go.
const std::string& temporary_folder() {
  static const std::string folder = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp");
  }();
  return folder;
}

}  // namespace

int unnamed_file() {
  std::string name = temporary_folder() + "/pvprocXXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
