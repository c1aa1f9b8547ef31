// Reading a file from its start, found as winfile.h finds names (letter case ignored).
#pragma once

#include <cstddef>
#include <string_view>

// One file open for reading; a folder is no file. The file is closed when the object goes.
class ReadOnlyFile {
 public:
  // Opens the file (a Windows-style path); is_open() tells whether that worked.
  explicit ReadOnlyFile(std::string_view windows_path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // True when the file is open.
  bool is_open() const { return fd_ >= 0; }

  // Reads up to size bytes into buffer: the number read, 0 at the end of the file, -1 on
  // an error or when the file is not open. An interrupted read is taken up again.
  long read(void* buffer, std::size_t size);

 private:
  int fd_ = -1;
};
