/*
 * Gathers folder work for the POSIX build: changing and restoring the current folder, listing
 * entries, refusing share paths, resolving full paths, making folders, and mapping drive-letter
 * paths onto local folders. A drive letter maps to a root from an environment variable or from a
 * folder under HOME, and to_local_path joins that root to the rest after turning backslashes into
 * slashes. make_folder checks and creates through the case-insensitive helpers.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/winfile.h"

bool change_folder(std::string_view windows_path) {
  return chdir(win::local_path_nocase(windows_path).c_str()) == 0;
}

bool enter_folder(const std::string& path) {
  return chdir(path.c_str()) == 0;
}

// A path handle needs no right to read the folder and is enough to go back into it.
SavedFolder::SavedFolder() : handle_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

// False when the current folder could not be opened at construction.
bool SavedFolder::held() const {
  return handle_ >= 0;
}

SavedFolder::~SavedFolder() {
  if (handle_ >= 0) close(handle_);
}

// Fails when nothing was held, or when the held folder can no longer be entered.
bool SavedFolder::restore() const {
  return handle_ >= 0 && fchdir(handle_) == 0;
}

bool read_folder_entries(const std::string& path, std::vector<FolderEntry>& entries) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = readdir(dir)) entries.push_back({e->d_name, e->d_ino});
  closedir(dir);
  return true;
}

namespace {

bool separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

std::string path_refusal(std::string_view path) {
  // Three slashes or more are the root folder, as POSIX reads them.
  if (path.size() >= 2 && separator(path[0]) && separator(path[1]) &&
      (path.size() == 2 || !separator(path[2]))) {
    return "share jaringan tidak bisa dipakai langsung di Linux; pakai folder tempat share itu "
           "di-mount";
  }
  return "";
}

bool full_path(const std::string& path, std::string* full) {
  std::error_code error;
  std::filesystem::path p = std::filesystem::absolute(path, error);
  if (!error) p = std::filesystem::weakly_canonical(p, error);
  if (error) {
    errno = error.value();
    return false;
  }
  *full = p.string();
  return true;
}

// Tries mkdir at every slash and ignores those results; only the last mkdir decides, and an
// existing folder there also counts as success. Example: a/b/c tries a, then a/b, then a/b/c.
bool make_folders(const std::string& path) {
  for (std::string::size_type pos = path.find('/', 1); pos != std::string::npos;
       pos = path.find('/', pos + 1)) {
    // Starting the search at 1 skips a leading root slash, so /a/b never tries an empty name.
    mkdir(path.substr(0, pos).c_str(), 0777);
  }
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  // The mkdir error is reported rather than one left by stat.
  errno = error;
  return false;
}

bool make_new_folder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

// False when the name exists but is not a folder; the mkdir result is ignored and the final check
// decides, so a folder made at the same moment by another process also counts.
bool make_folder(std::string_view windows_path) {
  if (win::directory_exists_nocase(windows_path)) return true;
  if (win::exists_nocase(windows_path)) return false;
  mkdir(to_local_path(windows_path).c_str(), 0777);
  return win::directory_exists_nocase(windows_path);
}

// The variable named with the upper-case letter gives the root; otherwise a per-letter folder
// under HOME is used, and an unset HOME leaves a path from the root. Trailing slashes are trimmed,
// but a lone slash is kept.
std::string drive_root(char letter) {
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::string var = std::string("PRANVEL_DRIVE_") + upper;
  std::string root;
  if (const char* set = std::getenv(var.c_str()); set != nullptr && *set != '\0') {
    root = set;
  } else {
    const char* home = std::getenv("HOME");
    root = std::string(home != nullptr ? home : "") + "/.pranvel/drive_" + lower;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Example: C:foo gives the drive root plus /foo, C:\a\b gives the root plus /a/b, and C: alone
// gives the root plus a slash; a path without a drive letter only has its backslashes turned into
// slashes.
std::string to_local_path(std::string_view windows_path) {
  std::string rest;
  std::string prefix;
  if (windows_path.size() >= 2 && windows_path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(windows_path[0]))) {
    prefix = drive_root(windows_path[0]);
    windows_path.remove_prefix(2);
    if (windows_path.empty() || (windows_path[0] != '\\' && windows_path[0] != '/')) prefix += '/';
  }
  rest.reserve(windows_path.size());
  for (char c : windows_path) rest += (c == '\\') ? '/' : c;
  return prefix + rest;
}
