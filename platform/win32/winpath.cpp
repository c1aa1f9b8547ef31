/*
 * Windows paths are already local here: a drive root is its letter and a colon.
 */
#include "platform/winpath.h"

std::string drive_root(char letter) {
  return std::string(1, letter) + ":";
}

std::string to_local_path(std::string_view windows_path) {
  return std::string(windows_path);
}
