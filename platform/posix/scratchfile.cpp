#include "platform/scratchfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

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

std::string file_contents(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0;)
    text.append(buf, static_cast<size_t>(n));
  return text;
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
