#include "platform/readonlyfile.h"

#include <io.h>

#include "platform/winfile.h"

// A folder does not open here: the run-time refuses it.
ReadOnlyFile::ReadOnlyFile(std::string_view windows_path) : fd_(win::open_nocase(windows_path)) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) _close(fd_);
}

long ReadOnlyFile::read(void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  // The run-time reads at most INT_MAX bytes at once.
  const unsigned count = size > 0x7fffffffu ? 0x7fffffffu : static_cast<unsigned>(size);
  return _read(fd_, buffer, count);
}
