// A file opened read-only and read through a window, so that a sequential scan costs few reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Opens path for reading; false, with errno left, when it cannot be opened or sized.
  bool open(const std::string& path);

  // The file's size in bytes when it was opened.
  int64_t size() const { return size_; }

  // Reads len bytes at off; false when they are not all inside the file or cannot be read.
  bool read(int64_t off, void* out, size_t len);
  // As read, but straight from the file, leaving the window as it is: for reads scattered over
  // the file.
  bool read_scattered(int64_t off, void* out, size_t len);

 private:
  static constexpr size_t kWindow = 1 << 20;
  bool raw(int64_t off, uint8_t* out, size_t len);
  int fd_ = -1;
  int64_t size_ = 0;
  std::vector<uint8_t> window_;
  int64_t base_ = 0;
  size_t fill_ = 0;
};
