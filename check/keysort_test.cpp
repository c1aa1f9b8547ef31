// The key sorter against a plain sort of the same entries: in one chunk and in runs written to
// the temporary file, for byte-ordered keys (with a long common prefix, many equal keys told
// apart by position) and for a key type compared otherwise.
#include "check/keysort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "engine/keys.h"

namespace {

using Entry = std::pair<std::vector<uint8_t>, uint32_t>;

struct SortCase {
  const char* name;
  size_t len;
  int type;
  size_t count;
  int distinct;  // different keys among the entries
};

// Keys that share their first bytes, the rest drawn from `distinct` values.
std::vector<Entry> entries_of(const SortCase& k) {
  std::mt19937 random(7);
  std::vector<Entry> out;
  for (size_t i = 0; i < k.count; ++i) {
    std::vector<uint8_t> key(k.len, 'K');
    uint32_t v = static_cast<uint32_t>(random() % static_cast<uint32_t>(k.distinct));
    for (size_t j = k.len; j-- > k.len / 2 && v != 0; v /= 7) key[j] = static_cast<uint8_t>(v % 7);
    out.push_back({key, static_cast<uint32_t>(random() % 1000 + 1)});
  }
  return out;
}

std::vector<Entry> drain(KeySorter& s) {
  std::vector<Entry> out;
  const uint8_t* key;
  uint32_t pos;
  while (s.next(&key, &pos)) out.push_back({std::vector<uint8_t>(key, key + s.key_length()), pos});
  return out;
}

class KeySorterTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(KeySorterTest, GivesTheEntriesInOrderInOneChunkAndInRuns) {
  const SortCase& k = GetParam();
  std::vector<Entry> want = entries_of(k);
  std::sort(want.begin(), want.end(), [&](const Entry& a, const Entry& b) {
    const int c = key_compare(a.first.data(), b.first.data(), static_cast<uint16_t>(k.len), k.type);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  // A budget of about 40 entries a chunk, and one that holds them all.
  for (const size_t budget : {size_t{40} * (k.len + 20), size_t{1} << 20}) {
    KeySorter s(k.len, k.type, budget);
    for (const Entry& e : entries_of(k)) ASSERT_TRUE(s.add(e.first.data(), e.second));
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.runs() > 0, budget < (size_t{1} << 20)) << budget;
    EXPECT_EQ(drain(s), want) << budget;
    // Read again from the start, as a second comparison does.
    ASSERT_TRUE(s.rewind());
    EXPECT_EQ(drain(s), want) << budget;
    EXPECT_FALSE(s.failed());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeySorterTest,
                         ::testing::Values(SortCase{"TextWithACommonPrefix", 20, 0, 3000, 1000000},
                                           SortCase{"ManyEqualKeys", 28, 12, 3000, 5},
                                           SortCase{"ShortKeys", 6, 0, 500, 50},
                                           SortCase{"ReverseByteOrder", 8, 1, 2000, 300}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(KeySorter, NoEntries) {
  for (const size_t budget : {size_t{100}, size_t{1} << 20}) {
    KeySorter s(10, 0, budget);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.runs(), 0u);
    EXPECT_TRUE(drain(s).empty());
  }
}

}  // namespace
