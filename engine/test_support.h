// Shared fixture of the engine tests: the run fixture of the test kit around a fresh engine,
// and raw file helpers.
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
#include "tests/kit/run_test.h"

// Byte strings in the order of std::vector's own operator<, compared one byte at a time:
// GCC 12 at -O3 warns falsely (stringop-overread) on the memcmp inside the vector's operator.
struct ByteOrder {
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](uint8_t x, uint8_t y) { return x < y; });
  }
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

// The run fixture with the engine released before and after each test.
class EngineTest : public RunTest {
 protected:
  EngineTest() : RunTest("pveng") {}
  void SetUp() override {
    release_engine();
    RunTest::SetUp();
  }
  void TearDown() override {
    release_engine();
    RunTest::TearDown();
  }
  FileSlot& slot(int n) { return engine().files[n]; }
};
