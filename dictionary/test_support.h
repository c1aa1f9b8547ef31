// Helpers shared by the dictionary tests: streams over bytes, a scratch folder, and a run
// context whose process end and pauses are recorded instead of taken.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "runtime/runtime.h"
#include "tests/scratch_folder.h"

using Bytes = std::vector<uint8_t>;

// Thrown by the test's process-end handler in place of ending the process.
struct ProcessEnd {
  int status;
};

// A read-only stream over the bytes; closed by the caller.
inline FILE* stream_over(const Bytes& bytes) {
  FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// A copy of the bytes with one 16-bit or 32-bit field changed.
inline Bytes with16(Bytes bytes, size_t at, uint16_t value) {
  put16(&bytes[at], value);
  return bytes;
}
inline Bytes with32(Bytes bytes, size_t at, uint32_t value) {
  put32(&bytes[at], value);
  return bytes;
}

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_context();
    pauses_ = 0;
    old_end_ = set_end_process_handler([](int status) { throw ProcessEnd{status}; });
    old_pause_ = set_pause_handler([] {
      ++pauses_;
      return EOF;
    });
    dir_ = pvtest::make_scratch_folder("pvdict");
    std::filesystem::permissions(
        dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  }
  void TearDown() override {
    set_end_process_handler(old_end_);
    set_pause_handler(old_pause_);
    reset_run_context();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  static inline int pauses_ = 0;
  EndProcessHandler old_end_ = nullptr;
  PauseHandler old_pause_ = nullptr;
};
