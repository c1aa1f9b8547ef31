#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rebuild/test_support.h"

namespace {

// The batch sort as a plain recursion over slot numbers, step by step, to hold the work-area
// sort against.
struct ReferenceSort {
  const std::vector<Bytes>& keys;
  std::vector<int> slots;
  int type;

  int cmp(const Bytes& a, const Bytes& b) const {
    return key_compare(a.data(), b.data(), static_cast<uint16_t>(a.size()), type);
  }
  const Bytes& key(int j) const { return keys[static_cast<size_t>(slots[static_cast<size_t>(j)])]; }
  void swap(int a, int b) {
    std::swap(slots[static_cast<size_t>(a)], slots[static_cast<size_t>(b)]);
  }

  void sort(int lo, int hi) {
    if (lo >= hi) return;
    const Bytes p = key((lo + hi) / 2);
    int l = lo, r = hi;
    bool lx = false, rx = false;
    for (;;) {
      while (cmp(key(l), p) < 0 && l != r) {
        if (l > lo && cmp(key(l - 1), key(l)) > 0) swap(l - 1, l), lx = true;
        ++l;
      }
      while (cmp(key(r), p) >= 0 && l != r) {
        if (r < hi && cmp(key(r), key(r + 1)) > 0) swap(r, r + 1), rx = true;
        --r;
      }
      if (l != r) {
        swap(l, r);
        continue;
      }
      if (cmp(key(r), p) >= 0) {
        if (r < hi && cmp(key(r), key(r + 1)) > 0) swap(r, r + 1), rx = true;
      } else if (l > lo && cmp(key(l - 1), key(l)) > 0) {
        swap(l - 1, l), lx = true;
        if (l - 1 > lo && cmp(key(l - 2), key(l - 1)) > 0) swap(l - 2, l - 1);
      }
      break;
    }
    int m = l - lo;
    if (m > 2 && lx) {
      if (m == 3) {
        if (cmp(key(lo), key(lo + 1)) > 0) swap(lo, lo + 1);
      } else {
        sort(lo, l - 2);
      }
    }
    m = hi - r + 1;
    if (m > 2 && rx) {
      if (m == 3) {
        if (cmp(key(r + 1), key(r + 2)) > 0) swap(r + 1, r + 2);
      } else {
        sort(r + 1, hi);
      }
    }
  }
};

// The order the batch sort gives: the place in the batch of each sorted key.
std::vector<int> reference_order(const std::vector<Bytes>& keys, int type) {
  ReferenceSort s{keys, {}, type};
  for (size_t i = 0; i < keys.size(); ++i) s.slots.push_back(static_cast<int>(i));
  s.sort(0, static_cast<int>(keys.size()) - 1);
  return s.slots;
}

std::vector<int> batch_order(const std::vector<Bytes>& keys, int type) {
  std::vector<uint8_t> area(kWorkAreaSize);
  const int16_t len = static_cast<int16_t>(keys[0].size());
  Batch batch(area.data(), len, type);
  for (size_t i = 0; i < keys.size(); ++i) {
    batch.store(static_cast<uint16_t>(i), keys[i].data(), static_cast<uint32_t>(i + 1));
  }
  batch.sort(0, static_cast<int>(keys.size()) - 1);
  std::vector<int> order;
  for (size_t s = 0; s < keys.size(); ++s) {
    order.push_back(static_cast<int>(batch.position_at(static_cast<int>(s))) - 1);
  }
  return order;
}

TEST(BatchCapacity, FollowsTheKeyLength) {
  EXPECT_EQ(batch_capacity(10), 6249);
  EXPECT_EQ(batch_capacity(120), 792);
  EXPECT_EQ(batch_capacity(20), 3845);
  EXPECT_EQ(batch_capacity(1), 14284);
}

// The work-area sort orders every batch ascending, and in exactly the order of the steps
// (which decides the twin that is kept): random keys with many twins, all equal, ascending,
// descending, organ pipe, none equal (sorted another way); sizes around the small cases.
TEST(BatchSort, AscendingAndInTheOrderOfTheSteps) {
  std::mt19937 rng(20261216);
  for (int type : {0, 12}) {
    for (int n : {1, 2, 3, 4, 5, 7, 8, 13, 100, 1000, 6249}) {
      std::vector<uint32_t> distinct(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) distinct[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 7;
      std::shuffle(distinct.begin(), distinct.end(), rng);
      for (int shape = 0; shape < 7; ++shape) {
        SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(n) + "/" + std::to_string(shape));
        std::vector<Bytes> keys;
        for (int i = 0; i < n; ++i) {
          uint32_t v = 0;
          switch (shape) {
            case 0:
              v = rng() % 7;
              break;
            case 1:
              v = rng();
              break;
            case 2:
              v = 5;
              break;
            case 3:
              v = static_cast<uint32_t>(i / 2);
              break;
            case 4:
              v = static_cast<uint32_t>(n - i);
              break;
            case 6:  // no two equal
              v = distinct[static_cast<size_t>(i)];
              break;
            default:
              v = static_cast<uint32_t>(i < n / 2 ? i : n - i);
              break;
          }
          keys.push_back({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
        const std::vector<int> order = batch_order(keys, type);
        ASSERT_EQ(order, reference_order(keys, type));
        for (size_t s = 1; s < order.size(); ++s) {
          ASSERT_LE(key_compare(keys[static_cast<size_t>(order[s - 1])].data(),
                                keys[static_cast<size_t>(order[s])].data(), 4, type),
                    0)
              << s;
        }
        // A batch already in order is passed over without an exchange.
        if (shape == 2 || shape == 3) {
          for (int i = 0; i < n; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
        }
      }
    }
  }
}

// Arranged after its sort, a batch gives the same keys and positions place by place, now
// lying one after another in memory; a part of the batch is arranged alone.
TEST(BatchArrange, KeepsTheOrderAndLaysTheKeysOutInIt) {
  std::mt19937 rng(17);
  for (const int last : {0, 1, 99, 3844}) {
    SCOPED_TRACE(last);
    std::vector<uint8_t> area(kWorkAreaSize);
    Batch batch(area.data(), 20, 0);
    std::vector<Bytes> keys;
    for (int i = 0; i < batch.capacity(); ++i) {
      Bytes k(20, ' ');
      for (int j = 0; j < 6; ++j) k[static_cast<size_t>(j)] = 'A' + rng() % 4;  // with twins
      keys.push_back(k);
      batch.store(static_cast<uint16_t>(i), k.data(), static_cast<uint32_t>(i + 1) * 128);
    }
    batch.sort(0, last);
    std::vector<std::pair<Bytes, uint32_t>> sorted;
    for (int s = 0; s <= last; ++s) {
      sorted.push_back({Bytes(batch.key_at(s), batch.key_at(s) + 20), batch.position_at(s)});
    }
    batch.arrange(last);
    for (int s = 0; s <= last; ++s) {
      ASSERT_EQ(batch.key_at(s), batch.key_at(0) + static_cast<ptrdiff_t>(s) * 20) << s;
      ASSERT_EQ(Bytes(batch.key_at(s), batch.key_at(s) + 20), sorted[static_cast<size_t>(s)].first);
      ASSERT_EQ(batch.position_at(s), sorted[static_cast<size_t>(s)].second);
      const uint32_t i = batch.position_at(s) / 128 - 1;
      ASSERT_EQ(Bytes(batch.key_at(s), batch.key_at(s) + 20), keys[i]);
    }
  }
}

// The large sample table: 128-byte records, the unique 20-byte key at offset 0 (3845 keys a
// batch), two indexes that allow duplicates.
class LargeTableReload : public RebuildTest {
 protected:
  void write(int records) {
    std::string error;
    ASSERT_TRUE(write_large(".", "besar", records, KeyOrder::kSorted, error)) << error;
    restore();
  }
  // Gives record `to` the unique key of record `from`.
  void copy_key(int from, int to) {
    Bytes b = read_file("besar.dat");
    const size_t first = first_record_position(128);
    std::copy_n(b.begin() + static_cast<long>(first + 128 * static_cast<size_t>(from)), 20,
                b.begin() + static_cast<long>(first + 128 * static_cast<size_t>(to)));
    write_file("besar.dat", b);
  }
  uint32_t position(int i) { return first_record_position(128) + 128 * static_cast<uint32_t>(i); }
  // The record position that the unique index holds for the key of record i.
  uint32_t held_for(int i) {
    const Bytes b = read_file("besar.dat");
    const Bytes key(b.begin() + position(i), b.begin() + position(i) + 20);
    std::vector<WalkedKey> keys;
    walk_index_keys("besar.idx", 0, &keys);
    for (const WalkedKey& k : keys) {
      if (k.key == key) return k.position;
    }
    return 0;
  }
};

// Twins of the unique key at the batch boundaries (3845 keys a batch). The first of a pair in
// sorted order stays and the other is reported by its place in its sorted batch, and the
// warning counts them:
// - exactly one full batch: the twins lie in one batch, and which stays follows from the sort
//   of the whole batch;
// - one key past a full batch: the full batch is inserted when the last key is met, the last
//   key makes a batch of one, and its twin in the first batch stays;
// - keys in file order with a twin in the same batch and one in a later batch: the record
//   earliest in the file stays each time.
TEST_F(LargeTableReload, TwinsAtTheBatchBoundaries) {
  // The key of record `record` is held for record `at`, or, when by_sort, for whichever twin
  // the sort of the batch puts first.
  struct Held {
    int record;
    int at;
    bool by_sort = false;
  };
  struct Case {
    const char* what;
    int records;
    std::vector<std::pair<int, int>> copies;  // record `second` gets the key of record `first`
    std::vector<int> numbers;                 // the reported places, in order
    std::vector<Held> held;
  };
  const Case cases[] = {
      {"exactly one full batch", 3845, {{0, 3844}}, {2}, {{0, 0, true}}},
      {"one key past a full batch", 3846, {{0, 3845}}, {1}, {{0, 0}}},
      {"twins within and across batches", 4000, {{5, 6}, {7, 3900}}, {7, 1}, {{5, 5}, {7, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLSISAM();
    pst_release();
    for (const char* name : {"besar.dat", "besar.idx", "besar.str", "posting.str"}) {
      std::filesystem::remove(name);
    }
    write(c.records);
    for (const auto& [from, to] : c.copies) copy_key(from, to);
    const std::vector<IndexReport> reports = rebuild_and_judge(table("besar"));
    std::vector<int> numbers;
    for (const ReportedDuplicate& d : reports[0].duplicates) numbers.push_back(d.number);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(reports[0].warned, static_cast<int>(c.numbers.size()));
    const std::string warning =
        "\nPeringatan: " + std::to_string(c.numbers.size()) +
        " rekord memiliki isi duplikat yang ditolak.\nNama File = besar.dat\n";
    EXPECT_NE(out_.find(warning), std::string::npos) << out_;
    for (size_t k = 1; k < reports.size(); ++k) EXPECT_TRUE(reports[k].duplicates.empty());
    for (const Held& h : c.held) {
      int at = h.at;
      if (h.by_sort) {
        std::vector<Bytes> keys;
        for (const ActiveRecord& r : active_records("besar.dat")) {
          keys.emplace_back(r.bytes.begin(), r.bytes.begin() + 20);
        }
        at = reference_order(keys, 0)[0];
      }
      EXPECT_EQ(held_for(h.record), position(at)) << "key of record " << h.record;
    }
  }
}

// Every key order of the large table loads completely.
TEST_F(LargeTableReload, EveryKeyOrderLoads) {
  for (KeyOrder order : {KeyOrder::kRandom, KeyOrder::kReverse, KeyOrder::kOrganPipe}) {
    std::filesystem::remove("besar.dat");
    std::filesystem::remove("besar.str");
    std::filesystem::remove("posting.str");
    std::filesystem::remove("besar.idx");
    CLSISAM();
    pst_release();
    std::string error;
    ASSERT_TRUE(write_large(".", "besar", 9000, order, error)) << error;
    restore();
    const std::vector<IndexReport> reports = rebuild_and_judge(table("besar"));
    EXPECT_TRUE(reports[0].duplicates.empty());
    EXPECT_EQ(walk_index("besar.idx", 0).keys, 9000);
  }
}

// The add modes of the unique index's keys, batch by batch.
std::vector<std::set<int16_t>> g_modes;
void record_mode(int16_t member, uint32_t inserted, int16_t mode) {
  if (member != 1) return;  // besar.idx member 0: file number 1
  const size_t batch = (inserted - 1) / 3845;
  if (g_modes.size() <= batch) g_modes.resize(batch + 1);
  g_modes[batch].insert(mode);
}

// The first batch goes in ascending; a later one only when its first key follows the
// greatest key loaded so far, which a batch of lower keys does not lower.
TEST_F(LargeTableReload, AddModeFollowsTheGreatestLoadedKey) {
  write(9000);
  // Batch 1 high keys, batch 2 low keys, batch 3 keys between the two.
  Bytes b = read_file("besar.dat");
  for (int i = 0; i < 9000; ++i) {
    const int v = i < 3845 ? 20000 + i : i < 7690 ? i : 10000 + i;
    char code[21];
    std::snprintf(code, sizeof code, "K%019d", v);
    std::copy_n(code, 20, b.begin() + position(i));
  }
  write_file("besar.dat", b);
  g_modes.clear();
  set_reload_hook(record_mode);
  rebuild_and_judge(table("besar"));
  EXPECT_EQ(g_modes, (std::vector<std::set<int16_t>>{{1}, {0}, {0}}));

  // Keys in file order: every batch ascending.
  std::filesystem::remove("besar.dat");
  std::filesystem::remove("besar.str");
  std::filesystem::remove("posting.str");
  CLSISAM();
  pst_release();
  write(9000);
  g_modes.clear();
  rebuild_and_judge(table("besar"));
  EXPECT_EQ(g_modes, (std::vector<std::set<int16_t>>{{1}, {1}, {1}}));
}

}  // namespace
