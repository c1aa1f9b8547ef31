#include "platform/fileops.h"

#include <cstring>

namespace {

// Windows takes a backslash as well as a slash between the parts of a path.
#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

std::string folder_of(const std::string& path) {
  const std::string::size_type slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_name(const std::string& path) {
  const std::string::size_type slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string system_error_text(int error) {
  return std::strerror(error);
}
