// Resource limits of this process, for tests that show how the programs meet them. POSIX
// only: Windows has no per-process limit of these kinds, and there set() gives false.
#pragma once

// While it lives, this process may hold open only handles numbered below the limit.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(long limit) : limit_(limit) {}
  ~OpenFileLimit();
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  // Puts the limit in place; false when it cannot be (or this system has none).
  bool set();

 private:
  long limit_;
  long previous_ = -1;
};

// While it lives, a write past the byte limit of a file fails (no signal ends the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long long bytes) : bytes_(bytes) {}
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Puts the limit in place; false when it cannot be (or this system has none).
  bool set();

 private:
  long long bytes_;
  long long previous_ = -1;
  bool set_ = false;
};
