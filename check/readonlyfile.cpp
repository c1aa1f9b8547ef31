/*
 * Serves small reads from a 1 MiB window that is refilled at the requested offset whenever the
 * range lies outside it. Reads over half the window, and every read_scattered, go straight to the
 * file with a positioned read.
 */
#include "check/readonlyfile.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) close_handle(fd_);
}

bool ReadOnlyFile::open(const std::string& path) {
  fd_ = open_read_only(path);
  if (fd_ < 0) return false;
  size_ = handle_size(fd_);
  return size_ >= 0;
}

bool ReadOnlyFile::read(int64_t off, void* out, size_t len) {
  if (off < 0 || off + static_cast<int64_t>(len) > size_) return false;
  if (len > kWindow / 2) return raw(off, static_cast<uint8_t*>(out), len);
  if (off < base_ || off + static_cast<int64_t>(len) > base_ + static_cast<int64_t>(fill_)) {
    // Near the end of the file only the bytes left are read: with size_ 1,500,000 and off
    // 1,000,000, want is 500,000.
    const size_t want = static_cast<size_t>(std::min<int64_t>(kWindow, size_ - off));
    window_.resize(kWindow);
    if (!raw(off, window_.data(), want)) {
      // With fill_ at 0, the next windowed read refills.
      fill_ = 0;
      return false;
    }
    base_ = off;
    fill_ = want;
  }
  std::memcpy(out, window_.data() + (off - base_), len);
  return true;
}

bool ReadOnlyFile::read_scattered(int64_t off, void* out, size_t len) {
  if (off < 0 || off + static_cast<int64_t>(len) > size_) return false;
  return raw(off, static_cast<uint8_t*>(out), len);
}

bool ReadOnlyFile::raw(int64_t off, uint8_t* out, size_t len) {
  return read_at(fd_, off, out, len) == static_cast<long>(len);
}
