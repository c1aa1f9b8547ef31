/*
 * Maps a Windows-style path onto a POSIX one: a drive letter becomes a folder root, taken from an
 * environment variable or a default under HOME, and backslashes become slashes.
 */
#include "platform/winpath.h"

#include <cctype>
#include <cstdlib>

std::string drive_root(char letter) {
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::string var = std::string("PRANVEL_DRIVE_") + upper;
  std::string root;
  // For drive c the variable is PRANVEL_DRIVE_C; a variable that is set but empty counts as unset.
  if (const char* set = std::getenv(var.c_str()); set != nullptr && *set != '\0') {
    root = set;
  } else {
    const char* home = std::getenv("HOME");
    root = std::string(home != nullptr ? home : "") + "/.pranvel/drive_" + lower;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string to_local_path(std::string_view windows_path) {
  std::string rest;
  std::string prefix;
  if (windows_path.size() >= 2 && windows_path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(windows_path[0]))) {
    prefix = drive_root(windows_path[0]);
    windows_path.remove_prefix(2);
    // "C:x" has no separator after the colon, so one is added: with root /r it gives /r/x.
    if (windows_path.empty() || (windows_path[0] != '\\' && windows_path[0] != '/')) prefix += '/';
  }
  rest.reserve(windows_path.size());
  for (char c : windows_path) rest += (c == '\\') ? '/' : c;
  return prefix + rest;
}
