// Shared fixture of the engine tests: a fresh engine, a scratch folder as the current
// directory, fatal ends turned into exceptions, and raw file helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/testing.h"
#include "runtime/runtime.h"
#include "tests/scratch_folder.h"

// Byte strings in the order of std::vector's own operator<, compared one byte at a time:
// GCC 12 at -O3 warns falsely (stringop-overread) on the memcmp inside the vector's operator.
struct ByteOrder {
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](uint8_t x, uint8_t y) { return x < y; });
  }
};

// Thrown by the test's end-process handler.
struct ProcessEnd {
  int status;
};

// A header as this engine would write it for a clean fixed-length data file.
inline FileHeader data_header(uint16_t record_length, int32_t logical_end, int16_t mode = 0) {
  FileHeader h{};
  h.version = kEngineVersion;
  h.record_length = record_length;
  h.extension_size = 0;
  h.file_mode = mode;
  h.file_type = kTypeFixedData;
  h.duplicate_flag = 1;
  h.logical_end = logical_end;
  h.physical_end = logical_end;
  return h;
}

inline std::vector<uint8_t> header_bytes(const FileHeader& h) {
  std::vector<uint8_t> b(kHeaderSize);
  encode_header(h, b.data());
  return b;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Writes a file holding the given headers one after another, padded to size bytes.
inline void write_headers(const std::string& path, const std::vector<FileHeader>& headers,
                          size_t size = 0) {
  std::vector<uint8_t> bytes;
  for (const FileHeader& h : headers) {
    const std::vector<uint8_t> b = header_bytes(h);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  if (bytes.size() < size) bytes.resize(size, 0);
  write_file(path, bytes);
}

inline FileHeader header_on_disk(const std::string& path, int k = 0) {
  const std::vector<uint8_t> b = read_file(path);
  FileHeader h{};
  if (b.size() >= kHeaderSize * (k + 1)) decode_header(b.data() + kHeaderSize * k, h);
  return h;
}

// The number of files (descriptors, or handles on Windows) this process holds open.
inline int open_descriptors() {
  return open_handle_count();
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    release_engine();
    reset_run_context();
    dir_ = pvtest::make_scratch_folder("pveng");
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
    old_end_ = set_end_process_handler([](int status) { throw ProcessEnd{status}; });
    pauses() = 0;
    old_pause_ = set_pause_handler([] {
      ++pauses();
      return int{'\n'};
    });
  }
  void TearDown() override {
    release_engine();
    set_end_process_handler(old_end_);
    set_pause_handler(old_pause_);
    reset_run_context();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FileSlot& slot(int n) { return engine().files[n]; }
  // How often the engine paused for a key.
  static int& pauses() {
    static int count = 0;
    return count;
  }

  std::string dir_;
  std::string old_cwd_;
  EndProcessHandler old_end_ = nullptr;
  PauseHandler old_pause_ = nullptr;
};
