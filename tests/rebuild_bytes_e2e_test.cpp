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
  const std::string folder = dir_ + "/db";
  const Ran made =
      run(dir_, "pvmkdb", {"--table", "bench", "--records", "50000", "--order", c.order, folder});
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

// A compaction (dtapprbl -c) writes the new data file a block at a time; the tables it leaves
// are the bytes the record-by-record copy left. The checksums were taken from that copy.
TEST_F(ScratchTest, FilesOfACompactedTableAreExactlyAsBefore) {
  struct Table {
    std::vector<std::string> make;  // pvmkdb's arguments before the folder
    std::vector<std::pair<std::string, FileSum>> files;
  };
  const Table tables[] = {
      {{"--table", "besar", "--records", "50000", "--deleted", "7"},
       {{"besar.dat", {0x0b26fcbfcfedc77fULL, 5505024}},
        {"besar.idx", {0x232f8f4fa986a203ULL, 2506752}}}},
      {{"--table", "besar", "--records", "50000", "--deleted", "3", "--order", "shuffled"},
       {{"besar.dat", {0x062c2e5b92fa0e37ULL, 4292608}},
        {"besar.idx", {0xf654d3a38b53d082ULL, 1970176}}}},
      {{"demo"},
       {{"barang.dat", {0x7b89024fa228a50cULL, 2048}},
        {"catatan.dat", {0x263f484b1522598bULL, 600}},
        {"dupkunci.dat", {0xf30d7553f4dfb7f0ULL, 204}},
        {"kosong.dat", {0x3dbd3a5d78591735ULL, 128}},
        {"memo.dat", {0xf46228c960d35adaULL, 1024}},
        {"msg.dat", {0xb043a26be2d8ac4fULL, 1024}},
        {"pelgn.dat", {0x6d0a8cf85b9b1ec6ULL, 4096}},
        {"sts.dat", {0x3014fe16972e9fd8ULL, 168}},
        {"usr.dat", {0x1901f99edb926213ULL, 180}}}},
  };
  int k = 0;
  for (const Table& t : tables) {
    const std::string folder = dir_ + "/db" + std::to_string(++k);
    SCOPED_TRACE(folder);
    std::vector<std::string> make = t.make;
    make.push_back(folder);
    const Ran made = run(dir_, "pvmkdb", make);
    ASSERT_EQ(made.status, 0) << made.out;
    const bool demo = t.make.front() == "demo";
    const Ran r = dtapprbl({"-c", demo ? "all" : "besar"}, folder);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const auto& [name, sum] : t.files) {
      SCOPED_TRACE(name);
      const FileSum got = file_sum(folder + "/" + name);
      EXPECT_EQ(got.size, sum.size);
      EXPECT_EQ(got.fnv, sum.fnv) << std::hex << got.fnv;
    }
  }
}

}  // namespace
}  // namespace e2e
