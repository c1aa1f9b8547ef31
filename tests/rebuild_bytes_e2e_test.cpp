// The files of a rebuilt benchmark-shaped table, byte for byte: how the rebuild moves its bytes
// (chunked reads, nodes kept in memory while the index file is built) must not change one of
// them. The checksums were taken from the rebuild that wrote every node and header at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace e2e {
namespace {

struct FileSum {
  uint64_t fnv;  // FNV-1a, 64 bits
  uintmax_t size;
};

FileSum file_sum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return {h, bytes.size()};
}

struct Case {
  const char* order;
  FileSum dat;
  FileSum idx;
  const char* memory = nullptr;  // dtapprbl's --memory; null: the default budget
};

class RebuildBytesTest : public ScratchTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RebuildBytesTest, FilesOfARebuiltLargeTableAreExactlyAsBefore) {
  const Case& c = GetParam();
  const std::string folder = root_ + "/db";
  const Ran made =
      run(root_, "pvmkdb", {"--table", "bench", "--records", "50000", "--order", c.order, folder});
  ASSERT_EQ(made.status, 0) << made.out;
  std::vector<std::string> args = {"bench"};
  if (c.memory != nullptr) args.insert(args.begin(), c.memory);
  const Ran r = dtapprbl(args, folder);
  ASSERT_EQ(r.status, 0) << r.out;
  judge(folder, log(folder), {"bench"});

  const FileSum dat = file_sum(folder + "/bench.dat");
  const FileSum idx = file_sum(folder + "/bench.idx");
  EXPECT_EQ(dat.size, c.dat.size);
  EXPECT_EQ(dat.fnv, c.dat.fnv) << std::hex << dat.fnv;
  EXPECT_EQ(idx.size, c.idx.size);
  EXPECT_EQ(idx.fnv, c.idx.fnv) << std::hex << idx.fnv;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RebuildBytesTest,
    ::testing::Values(
        Case{"random", {0x3e6dfaeb0ad18bbdULL, 6400128}, {0xe2e716ff23fa0f21ULL, 2744320}},
        Case{"organ-pipe", {0xe2863c3abe0a40a5ULL, 6400128}, {0xb3b3ddd385331f16ULL, 3170304}},
        // A budget far below the index: nodes leave memory and come back, the bytes stay.
        Case{"random",
             {0x3e6dfaeb0ad18bbdULL, 6400128},
             {0xe2e716ff23fa0f21ULL, 2744320},
             "--memory=300K"}),
    [](const ::testing::TestParamInfo<Case>& p) {
      const std::string name = std::string(p.param.order) == "random" ? "Random" : "OrganPipe";
      return p.param.memory == nullptr ? name : name + "InASmallBudget";
    });

}  // namespace
}  // namespace e2e
