/*
 * Checks and resolves paths: path_refusal refuses paths that begin with exactly two separators,
 * and full_path makes a path absolute with its existing part resolved.
 */
#include "platform/folderpath.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

bool separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

std::string path_refusal(std::string_view path) {
  // Three slashes or more are the root folder, as POSIX reads them.
  if (path.size() >= 2 && separator(path[0]) && separator(path[1]) &&
      (path.size() == 2 || !separator(path[2]))) {
    // Two leading separators, as in //srv/x, name a network share and are refused with this text;
    // ///x is accepted as the root.
    return "share jaringan tidak bisa dipakai langsung di Linux; pakai folder tempat share itu "
           "di-mount";
  }
  return "";
}

bool full_path(const std::string& path, std::string* full) {
  std::error_code error;
  std::filesystem::path p = std::filesystem::absolute(path, error);
  // weakly_canonical resolves links and dot parts in the leading part that exists and keeps the
  // rest as written, so a path to a file not yet made still succeeds.
  if (!error) p = std::filesystem::weakly_canonical(p, error);
  if (error) {
    errno = error.value();
    return false;
  }
  *full = p.string();
  return true;
}
