/*
 * Imitates a handful of Windows file calls on POSIX, taking Windows-style paths found without
 * regard to ASCII case. Each path goes through to_local_path and then resolve_local_nocase, which
 * keeps an exact match and otherwise picks a case-blind match one component at a time. Failures
 * set a per-thread error code that GetLastError returns. A FindFirstFileA handle is a heap Search
 * holding the matching names in case-blind order, stepped through by FindNextFileA and freed by
 * FindClose.
 */
#include "platform/winfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/folders.h"

namespace win {
namespace {

// One code per thread; fail, SetLastError and FindFirstFileA set it.
thread_local DWORD last_error = 0;

// Only ASCII A to Z fold; every other byte, UTF-8 included, compares as it is.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Orders names as a case-blind directory lists them; names equal but for case by bytes.
bool less_nocase(const std::string& a, const std::string& b) {
  // Example: "abc" sorts before "ABD" because c comes before d, and "Abc" before "abc" because
  // they fold equal and byte 'A' is below 'a'.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(fold(a[i]));
    unsigned char y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string join(const std::string& dir, std::string_view name) {
  // An empty folder stands for the current one, so the name is returned alone.
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The entry of dir whose name equals name but for case; empty when there is none. Among
// several such entries the first in byte order is taken, so the answer does not depend
// on the order in which the directory lists them.
std::string find_entry_nocase(const std::string& dir, std::string_view name) {
  // An empty dir lists the current folder; a folder that cannot be opened gives no match.
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (const dirent* e = readdir(d)) {
    // d_name < best compares bytes, so of "README" and "ReadMe" the first, "README", wins.
    if (equal_nocase(e->d_name, name) && (best.empty() || e->d_name < best)) best = e->d_name;
  }
  closedir(d);
  return best;
}

std::string resolve_local_nocase(const std::string& path) {
  struct stat st;
  // A path that exists as written, even as a dangling link, comes back unchanged, as does an empty
  // one.
  if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
  // An absolute path keeps its leading slash; a relative one is resolved from the current folder.
  std::string resolved = path[0] == '/' ? "/" : "";
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + pos, end - pos);
    pos = end + 1;
    // Repeated slashes give empty parts, which are skipped.
    if (part.empty()) continue;
    std::string exact = join(resolved, part);
    // "." and ".." are kept as written, and an exact match is preferred over any case-blind one.
    if (part == "." || part == ".." || lstat(exact.c_str(), &st) == 0) {
      resolved = exact;
      continue;
    }
    std::string found = find_entry_nocase(resolved, part);
    if (found.empty()) {
      // Nothing further can exist below a missing component: keep the rest as given.
      resolved = exact;
      // pos - 1 is the slash after the missing part. Example: for "/data/Missing/x.txt" with no
      // such folder, resolved becomes "/data/Missing" and "/x.txt" is appended.
      if (pos < path.size()) resolved += path.substr(pos - 1);
      return resolved;
    }
    resolved = join(resolved, found);
  }
  // A trailing slash on the input is kept on the result.
  if (!path.empty() && path.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

std::string parent_of(const std::string& path) {
  // Examples: "a" gives ".", "/a" gives "/", and "a/b" gives "a".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is told apart from a missing directory on its way.
DWORD missing_code(const std::string& path) {
  // Example: with folder d present, "d/x" gives ERROR_FILE_NOT_FOUND; with d absent it gives
  // ERROR_PATH_NOT_FOUND.
  return is_directory(parent_of(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

BOOL fail(DWORD code) {
  // Lets callers set the code and return failure in one statement.
  last_error = code;
  return kFalse;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take part of the buffer; the loop moves on by what it took and retries interrupted
    // writes.
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the open source into a new file beside the target and puts it in place.
BOOL copy_into_place(int src, mode_t mode, const std::string& target) {
  // The temporary file sits beside the target, so rename moves it within one file system and
  // replaces the target in one step.
  std::string temp = parent_of(target) + "/.pvcopyXXXXXX";
  int out = mkostemp(temp.data(), O_CLOEXEC);
  // ENOENT here means the target's folder is missing.
  if (out < 0) return fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : error_from_errno(errno));
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = read(src, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    // n of 0 is the end of the source; a negative n has its errno kept in err.
    if (n <= 0) break;
    if (!write_all(out, buf, static_cast<size_t>(n))) {
      err = errno;
      break;
    }
  }
  // Only the permission bits of the source's mode are copied.
  if (err == 0 && fchmod(out, mode & 07777) != 0) err = errno;
  // A failing close can report a write that did not land, so it counts as an error too.
  if (close(out) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    // On any failure the temporary file goes and the target is left untouched.
    unlink(temp.c_str());
    return fail(error_from_errno(err));
  }
  return kTrue;
}

// State behind a find handle: the local folder ("" for the current one), the matching names once
// sorted, and the index of the next name to give out.
struct Search {
  std::string dir;
  std::vector<std::string> names;
  size_t next = 0;
};

void fill(const Search& s, const std::string& name, WIN32_FIND_DATAA* found) {
  std::string path = join(s.dir, name);
  struct stat st;
  // stat reports what a link points to; a dangling link falls back to lstat, and if both fail the
  // entry shows as a zero-size normal file.
  if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) st = {};
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Read-only means the owner's write bit is clear; folders never get it.
  if (!S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is used only when no other attribute applies.
  found->dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  auto size = static_cast<std::uint64_t>(st.st_size);
  // Example: 5 GiB, 0x140000000 bytes, gives a high part of 1 and a low part of 0x40000000.
  found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  found->nFileSizeLow = static_cast<DWORD>(size & 0xffffffffu);
  // FindFirstFileA keeps only names shorter than MAX_PATH, so the name and its NUL fit.
  std::memcpy(found->cFileName, name.c_str(), name.size() + 1);
}

}  // namespace

std::string local_path_nocase(std::string_view windows_path) {
  return resolve_local_nocase(to_local_path(windows_path));
}

std::string resolve_path_nocase(const std::string& path) {
  return resolve_local_nocase(path);
}

int open_nocase(std::string_view windows_path) {
  // Gives the descriptor, or -1 with errno set when the file cannot be opened.
  return open(local_path_nocase(windows_path).c_str(), O_RDONLY | O_CLOEXEC);
}

bool exists_nocase(std::string_view windows_path) {
  struct stat st;
  // lstat, so a dangling link still counts as existing.
  return lstat(local_path_nocase(windows_path).c_str(), &st) == 0;
}

bool directory_exists_nocase(std::string_view windows_path) {
  return is_directory(local_path_nocase(windows_path));
}

DWORD GetLastError() {
  return last_error;
}

void SetLastError(DWORD code) {
  last_error = code;
}

BOOL CopyFileA(const char* existing_file, const char* new_file, BOOL fail_if_exists) {
  std::string source = local_path_nocase(existing_file);
  int src = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  // ENOENT tells a missing file apart from a missing folder on its way.
  if (src < 0) return fail(errno == ENOENT ? missing_code(source) : error_from_errno(errno));
  struct stat st;
  // Only a regular file is copied.
  if (fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
    DWORD code = ERROR_ACCESS_DENIED;  // a directory or a device is no file to copy
    // The second fstat tells a failed fstat apart from a file that is not regular.
    if (fstat(src, &st) != 0) code = error_from_errno(errno);
    close(src);
    return fail(code);
  }
  std::string target = local_path_nocase(new_file);
  struct stat existing;
  BOOL result = kFalse;
  // An existing target is refused when fail_if_exists is set; otherwise a writable target is
  // replaced.
  if (lstat(target.c_str(), &existing) == 0 && fail_if_exists) {
    result = fail(ERROR_FILE_EXISTS);
  } else if (lstat(target.c_str(), &existing) == 0 &&
             (S_ISDIR(existing.st_mode) || (existing.st_mode & S_IWUSR) == 0)) {
    // A target without its owner's write bit is read-only, as Windows sees it, and is
    // refused whoever asks: root's right to write anywhere must not replace it.
    result = fail(ERROR_ACCESS_DENIED);
  } else if (!is_directory(parent_of(target))) {
    result = fail(ERROR_PATH_NOT_FOUND);
  } else {
    // The source's mode travels to the copy.
    result = copy_into_place(src, st.st_mode, target);
  }
  close(src);
  return result;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
  std::string_view whole(pattern);
  size_t cut = whole.find_last_of("\\/");
  std::string_view dir_part = cut == std::string_view::npos ? "" : whole.substr(0, cut + 1);
  std::string_view name_part = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
  auto search = std::make_unique<Search>();
  search->dir = dir_part.empty() ? "" : local_path_nocase(dir_part);
  DIR* d = opendir(search->dir.empty() ? "." : search->dir.c_str());
  if (d == nullptr) {
    // A missing folder, or a path part that is no folder, gives ERROR_PATH_NOT_FOUND.
    last_error =
        (errno == ENOENT || errno == ENOTDIR) ? ERROR_PATH_NOT_FOUND : error_from_errno(errno);
    return INVALID_HANDLE_VALUE;
  }
  while (const dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    // readdir also lists . and .., which are kept if the pattern matches them.
    if (name.size() < MAX_PATH && match_pattern(name_part, name)) search->names.emplace_back(name);
  }
  closedir(d);
  if (search->names.empty()) {
    last_error = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  // Sorting makes the order independent of how the directory lists its entries.
  std::sort(search->names.begin(), search->names.end(), less_nocase);
  fill(*search, search->names[0], found);
  search->next = 1;
  // The handle owns the Search; FindClose deletes it.
  return search.release();
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found) {
  if (search == nullptr || search == INVALID_HANDLE_VALUE) return fail(ERROR_INVALID_HANDLE);
  auto* s = static_cast<Search*>(search);
  // After the last name each call fails with ERROR_NO_MORE_FILES.
  if (s->next >= s->names.size()) return fail(ERROR_NO_MORE_FILES);
  fill(*s, s->names[s->next++], found);
  return kTrue;
}

BOOL FindClose(HANDLE search) {
  if (search == nullptr || search == INVALID_HANDLE_VALUE) return fail(ERROR_INVALID_HANDLE);
  // A handle must come from FindFirstFileA and be closed once.
  delete static_cast<Search*>(search);
  return kTrue;
}

void Sleep(DWORD milliseconds) {
  // Example: 1500 ms becomes 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left into left, so an interrupted sleep goes on for the rest only.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace win

// A folder, or a file fstat fails on, leaves fd_ at -1 so that reads report no file.
win::ReadOnlyFile::ReadOnlyFile(std::string_view windows_path)
    : fd_(win::open_nocase(windows_path)) {
  // Linux opens a folder for reading; here it counts as no file.
  struct stat st;
  if (fd_ >= 0 && (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(fd_);
    fd_ = -1;
  }
}

win::ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) close(fd_);
}

long win::ReadOnlyFile::read(void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    // Interrupted reads are retried; the count, 0 at end, or -1 comes back.
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}
