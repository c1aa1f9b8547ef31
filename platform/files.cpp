#include "platform/files.h"

#include <cerrno>
#include <cstring>

// Whole transfers, the same on both systems, over the single transfers of each side.

long read_at(int fd, int64_t off, void* buf, std::size_t len) {
  auto* bytes = static_cast<uint8_t*>(buf);
  std::size_t done = 0;
  while (done < len) {
    const long n = read_some_at(fd, off + static_cast<int64_t>(done), bytes + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

bool write_all(int fd, const void* buf, std::size_t len) {
  const auto* bytes = static_cast<const uint8_t*>(buf);
  std::size_t done = 0;
  while (done < len) {
    const long n = write_some(fd, bytes + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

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
