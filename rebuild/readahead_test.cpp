#include "rebuild/readahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "rebuild/reload.h"
#include "tests/scratch_folder.h"

namespace {

constexpr uint16_t kRecord = 32;
constexpr uint32_t kFirst = 128;
constexpr int16_t kKeyLength = 8;

// A fixed-length data file of n records after a 128-byte header, in a scratch folder of its
// own (ctest runs the cases side by side): record i holds an 8-byte key (a shuffled order),
// every seventh record is deleted, every eleventh has a null key.
std::string write_records(int n) {
  const std::string name = pvtest::make_scratch_folder("pvra") + "/ra.dat";
  std::vector<uint8_t> bytes(kFirst, 0);
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> r(kRecord, ' ');
    const uint32_t k = static_cast<uint32_t>(i) * 7919u % 100003u;
    if (i % 11 != 3) std::snprintf(reinterpret_cast<char*>(r.data()), 9, "%08u", k);
    r[8] = ' ';
    if (i % 7 == 5) r[0] = 0xFF;
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  std::FILE* f = std::fopen(name.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return name;
}

ReadAheadSetup setup_for(int fd, int32_t logical_end) {
  ReadAheadSetup s;
  s.fd = fd;
  s.record_length = kRecord;
  s.first = kFirst;
  s.logical_end = logical_end;
  s.desc.seg[0] = {0, kKeyLength, kSegPlain};
  s.desc.nullflag = 1;
  s.key_length = kKeyLength;
  s.key_type = 0;
  return s;
}

struct Seen {
  std::vector<std::vector<std::string>> batches;  // keys in handed-over order
  ReadAheadPacket::Kind end = ReadAheadPacket::kBatch;
  uint32_t resume_at = 0;
};

Seen take_all(const ReadAheadSetup& setup) {
  Seen seen;
  ReadAhead ahead(setup);
  for (;;) {
    ReadAheadPacket p = ahead.next();
    if (p.kind != ReadAheadPacket::kBatch) {
      seen.end = p.kind;
      seen.resume_at = p.resume_at;
      return seen;
    }
    Batch b(p.area.data(), kKeyLength, 0);
    std::vector<std::string> keys;
    for (int s = 0; s <= p.last; ++s) {
      keys.emplace_back(reinterpret_cast<const char*>(b.key_at(s)), kKeyLength);
    }
    seen.batches.push_back(keys);
  }
}

// What the reload would insert reading by itself: the active, non-null keys in batches of
// the capacity, each sorted; a batch counts once the next key has been met or the file ended.
std::vector<std::vector<std::string>> expected_batches(int records, int readable) {
  const uint16_t capacity = batch_capacity(kKeyLength);
  std::vector<std::vector<std::string>> batches;
  std::vector<std::string> open;
  for (int i = 0; i < readable; ++i) {
    if (i % 7 == 5 || i % 11 == 3) continue;
    char key[9];
    std::snprintf(key, sizeof key, "%08u", static_cast<uint32_t>(i) * 7919u % 100003u);
    if (open.size() == capacity) {
      std::sort(open.begin(), open.end());
      batches.push_back(open);
      open.clear();
    }
    open.emplace_back(key, kKeyLength);
  }
  if (readable == records && !open.empty()) {
    std::sort(open.begin(), open.end());
    batches.push_back(open);
  }
  return batches;
}

// The batches handed over are the reload's own, sorted; deleted records and null keys give
// none.
TEST(ReadAhead, HandsOverTheSortedBatchesOfTheFile) {
  const int n = 30000;  // some 8500 keys a batch: several batches
  const std::string name = write_records(n);
  const int fd = open_read_only(name);
  ASSERT_GE(fd, 0);
  const Seen seen = take_all(setup_for(fd, static_cast<int32_t>(kFirst + n * kRecord - 1)));
  EXPECT_EQ(seen.end, ReadAheadPacket::kEnd);
  EXPECT_EQ(seen.batches, expected_batches(n, n));
  close_handle(fd);
  std::filesystem::remove_all(std::filesystem::path(name).parent_path());
}

// A file shorter than its logical end: the batches before the open one are handed over, and
// the reload is told to read on from the record of the open batch's first key.
TEST(ReadAhead, StopsWhereTheFileFailsAtTheOpenBatchsFirstKey) {
  const int n = 30000;
  const int readable = 20000;
  const std::string name = write_records(readable);
  const int fd = open_read_only(name);
  ASSERT_GE(fd, 0);
  const Seen seen = take_all(setup_for(fd, static_cast<int32_t>(kFirst + n * kRecord - 1)));
  EXPECT_EQ(seen.end, ReadAheadPacket::kStop);
  const auto expected = expected_batches(n, readable);
  EXPECT_EQ(seen.batches, expected);
  // The open batch starts at the key after the last one handed over.
  size_t keys_before = 0;
  for (const auto& b : expected) keys_before += b.size();
  int record = 0;
  for (size_t keys = 0;; ++record) {
    if (record % 7 == 5 || record % 11 == 3) continue;
    if (keys++ == keys_before) break;
  }
  EXPECT_EQ(seen.resume_at, kFirst + static_cast<uint32_t>(record) * kRecord);
  close_handle(fd);
  std::filesystem::remove_all(std::filesystem::path(name).parent_path());
}

// A reader that stops taking packets stops the read-ahead: nothing waits for ever.
TEST(ReadAhead, EndsWhenItsReaderLeaves) {
  const int n = 60000;
  const std::string name = write_records(n);
  const int fd = open_read_only(name);
  ASSERT_GE(fd, 0);
  {
    ReadAhead ahead(setup_for(fd, static_cast<int32_t>(kFirst + n * kRecord - 1)));
    EXPECT_EQ(ahead.next().kind, ReadAheadPacket::kBatch);
  }
  close_handle(fd);
  std::filesystem::remove_all(std::filesystem::path(name).parent_path());
}

}  // namespace
