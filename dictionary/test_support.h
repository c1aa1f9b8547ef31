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
#include "tests/kit/run_test.h"

using Bytes = std::vector<uint8_t>;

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

// The run fixture, its pauses answered with EOF, in a folder that others may read.
class DictionaryTest : public RunTest {
 protected:
  DictionaryTest() : RunTest("pvdict", EOF) {}
  void SetUp() override {
    RunTest::SetUp();
    std::filesystem::permissions(
        dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  }
};
