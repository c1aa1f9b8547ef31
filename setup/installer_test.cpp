#include "setup/installer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/scratch_folder.h"

namespace {

TEST(WordSum, AddsLittleEndianWordsWithWrapAroundAndLeavesTheTailOut) {
  const std::string folder = pvtest::make_scratch_folder("pvwordsum");
  const std::string file = folder + "/sum";
  const char* name = file.c_str();
  struct Case {
    std::string bytes;
    int32_t sum;
  } cases[] = {
      {"", 0},
      {"\x01\x02\x03", 0},  // fewer than 4 bytes: nothing is added
      {std::string("\x01\x00\x00\x00\x00\x01\x00\x00", 8), 0x101},
      {std::string("\x01\x02\x03\x04\xff\xff", 6), 0x04030201},
      {std::string("\xff\xff\xff\xff\x02\x00\x00\x00", 8), 1},  // wraps around
      {"\r\n\x1a\x1a", 0x1a1a0a0d},  // raw bytes, no text-mode translation
      {"\xff\xff\xff\xff", -1},
  };
  for (const Case& c : cases) {
    std::ofstream(name, std::ios::binary) << c.bytes;
    EXPECT_EQ(word_sum(name), c.sum) << c.bytes.size() << " bytes";
  }
  std::string big(3 * 4096 + 7, '\x01');  // words that straddle the read buffer
  std::ofstream(name, std::ios::binary) << big;
  EXPECT_EQ(word_sum(name), static_cast<int32_t>(3 * 1024 * 0x01010101u + 0x01010101u));
  std::remove(name);
  EXPECT_EQ(word_sum(name), -1);  // the failure value of the open
  std::filesystem::create_directory(name);
  EXPECT_EQ(word_sum(name), -1);  // a folder is no file
  std::filesystem::remove_all(folder);
}

}  // namespace
