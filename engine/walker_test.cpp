/*
 * Tests the index walker against index files laid out byte for byte in a scratch folder.
 * put_header and put_node encode headers and nodes, the WalkerTest fixture writes those bytes to
 * one file path, and each test walks a member with walk_index or walk_index_keys. The tests cover
 * a valid two-level index, compressed duplicate-key entries, the space index of a data file, a
 * table of single damages whose report text must appear, random byte changes, and a missing file
 * or member. Each damage and each random round starts from a fresh copy of two_level, so changes
 * never pile up.
 */
#include "engine/walker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/codec.h"
#include "engine/header.h"
#include "tests/scratch_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Index files written by hand, byte for byte, so that the walker is judged against the
// layout and not against the code that inserts keys.
struct Entry {
  std::string key;  // key-length bytes
  uint32_t ptr;     // child position or record position
};

constexpr uint16_t kSize = 256;  // node size of the hand-written files

// Writes one header at h. Member 0 gets the host fields: the logical end at offsets 28 and 32 and
// the member count at 60. Any other member gets 0xFFFF or -1 in those fields instead. The capacity
// fields at 50 to 56 come from index_capacity with the same node size, key length, key type and
// duplicate flag, so they match unless a test overwrites them.
void put_header(uint8_t* h, int member, int members, int key_length, int key_type, int dup,
                int32_t keys, uint32_t root, int32_t logical_end) {
  IndexCapacity cap = index_capacity(kSize, key_length, key_type, dup);
  put16(h + 0, 97);
  put16(h + 2, kSize);
  put16(h + 6, member ? 0xFFFF : 1024);
  put16(h + 8, member ? 0xFFFF : 0);
  put16(h + 10, 1);
  h[17] = static_cast<uint8_t>(key_type);
  h[18] = static_cast<uint8_t>(dup);
  put32(h + 20, static_cast<uint32_t>(keys));
  put32(h + 28, static_cast<uint32_t>(member ? -1 : logical_end));
  put32(h + 32, static_cast<uint32_t>(member ? -1 : logical_end));
  put32(h + 40, root);
  put16(h + 50, static_cast<uint16_t>(cap.key_bytes_per_leaf));
  put16(h + 52, cap.bytes_per_node);
  put16(h + 54, static_cast<uint16_t>(cap.keys_per_leaf));
  put16(h + 56, static_cast<uint16_t>(cap.keys_per_nonleaf));
  put16(h + 58, static_cast<uint16_t>(key_length));
  put16(h + 60, static_cast<uint16_t>(member ? -1 : members));
  put16(h + 62, static_cast<uint16_t>(member));
}

// Encodes one node. Keys of a compressed key type get the longest lead and pad counts.
void put_node(uint8_t* node, int member, bool leaf, uint32_t right, uint32_t left,
              const std::vector<Entry>& entries, int key_length, int key_type, int dup,
              const std::string& high = {}) {
  // The value 4 in the key type turns on a lead count and 8 a pad count. A pointer precedes each
  // key except in a leaf of a duplicate-key index, whose record position is instead the last 4 key
  // bytes; part leaves those 4 bytes out of compression.
  bool lead = key_type & 4, pad = key_type & 8;
  bool ptr_first = !(leaf && dup == 1);
  int part = key_length - (dup == 1 ? 4 : 0);
  uint8_t* area = node + kNodeHeaderSize;
  size_t off = 0;
  std::string prev;
  for (const Entry& e : entries) {
    if (ptr_first) {
      put32(area + off, e.ptr);
      off += 4;
    }
    int l = 0, p = 0;
    // The first entry of a node has an empty prev and so lead 0; later entries count the bytes
    // they share with the previous full key.
    if (lead && !prev.empty()) {
      while (l < part && e.key[l] == prev[l]) ++l;
    }
    // Trailing blanks are counted only in the bytes the lead did not cover, so lead plus pad never
    // exceed part.
    if (pad) {
      while (p < part - l && e.key[part - 1 - p] == ' ') ++p;
    }
    if (lead) area[off++] = static_cast<uint8_t>(l);
    if (pad) area[off++] = static_cast<uint8_t>(p);
    std::memcpy(area + off, e.key.data() + l, part - l - p);
    off += part - l - p;
    if (dup == 1) {
      std::memcpy(area + off, e.key.data() + part, 4);
      off += 4;
    }
    prev = e.key;
  }
  put32(node + kNodeRight, right);
  put32(node + kNodeLeft, left);
  put16(node + kNodeCount, static_cast<uint16_t>(entries.size()));
  put16(node + kNodeUsed, static_cast<uint16_t>(off));
  node[kNodeLeaf] = leaf ? 1 : 0;
  node[kNodeMember] = static_cast<uint8_t>(member);
  // A leaf keeps its high key right after key_bytes_per_leaf bytes of its area. An empty high
  // means all 0xFF bytes, as the rightmost leaf of two_level gets.
  if (leaf) {
    IndexCapacity cap = index_capacity(kSize, key_length, key_type, dup);
    std::string h = high.empty() ? std::string(key_length, '\xff') : high;
    std::memcpy(area + cap.key_bytes_per_leaf, h.data(), key_length);
  }
}

// Zero padding keeps these 8-byte keys in the same byte order as their numbers, for example
// K0000002 before K0000010.
std::string key8(int i) {
  char buf[16];
  snprintf(buf, sizeof buf, "K%07d", i);
  return buf;
}

class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = pvtest::make_scratch_folder("walker");
    path_ = dir_ + "/t.idx";
  }
  // The file goes first because std::filesystem::remove deletes only an empty folder.
  void TearDown() override {
    std::remove(path_.c_str());
    std::filesystem::remove(dir_);
  }

  // Truncating means each write replaces the whole file, so a shortened Bytes gives a shorter
  // file.
  void write(const Bytes& b) {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(f.is_open());
    EXPECT_TRUE(
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size())));
  }

  // Member 1 of a file with two members (member 2 empty): key type 0, key length 8, unique;
  // a non-leaf root at 256 over leaves at 512 (keys 1 to 5) and 768 (keys 6 to 9).
  Bytes two_level() {
    // The host and member headers sit at 0, 64 and 128. The host's logical end 1023 is the last
    // byte of this 1024-byte file, and the nodes sit at multiples of kSize.
    Bytes b(1024, 0);
    put_header(&b[0], 0, 2, 8, 0, 0, 0, 0, 1023);
    put_header(&b[64], 1, 2, 8, 0, 0, 9, 256, 0);
    put_header(&b[128], 2, 2, 8, 0, 0, 0, 0, 0);
    std::vector<Entry> left, right;
    for (int i = 1; i <= 5; ++i) left.push_back({key8(i), static_cast<uint32_t>(1000 + i)});
    for (int i = 6; i <= 9; ++i) right.push_back({key8(i), static_cast<uint32_t>(1000 + i)});
    // Root entries are 4 pointer bytes and then 8 key bytes. The first child, 512, carries its
    // highest key K0000005; the second carries an all-0xFF key and points to 768. Damages at root
    // area offsets 0 and 12 therefore hit the two child pointers.
    put_node(&b[256], 1, false, 0, 0, {{key8(5), 512}, {std::string(8, '\xff'), 768}}, 8, 0, 0);
    put_node(&b[512], 1, true, 768, 0, left, 8, 0, 0, key8(5));
    put_node(&b[768], 1, true, 0, 512, right, 8, 0, 0);
    return b;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(WalkerTest, YieldsEveryKeyOfAValidTwoLevelIndexInOrder) {
  write(two_level());
  std::vector<WalkedKey> keys;
  // Two levels and three nodes: the root and both leaves.
  WalkResult r = walk_index_keys(path_, 1, &keys);
  EXPECT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(r.levels, 2);
  EXPECT_EQ(r.nodes, 3);
  ASSERT_EQ(keys.size(), 9u);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(std::string(keys[i - 1].key.begin(), keys[i - 1].key.end()), key8(i));
    EXPECT_EQ(keys[i - 1].position, static_cast<uint32_t>(1000 + i));
  }
  // The empty member next to it walks clean with no keys.
  keys.clear();
  r = walk_index_keys(path_, 2, &keys);
  EXPECT_TRUE(r.ok()) << r.describe();
  EXPECT_TRUE(keys.empty());
}

TEST_F(WalkerTest, DecodesCompressedEntriesWithRecordPositionsAtTheEnd) {
  // Key type 12, duplicates allowed, key length 10: key part 6 bytes, then the position.
  auto dupkey = [](const std::string& part, uint32_t pos) {
    std::string k = part;
    for (int s = 24; s >= 0; s -= 8) k += static_cast<char>((pos >> s) & 0xFF);
    return k;
  };
  std::vector<Entry> e = {{dupkey("AB    ", 7), 0},
                          {dupkey("ABC   ", 3), 0},
                          {dupkey("ABC   ", 9), 0},
                          {dupkey("ABCDEF", 1), 0},
                          {dupkey("B     ", 2), 0}};
  Bytes b(512, 0);
  // Host only: key length 10, key type 12, duplicates allowed, 5 keys, root at 256.
  put_header(&b[0], 0, 0, 10, 12, 1, 5, 256, 511);
  put_node(&b[256], 0, true, 0, 0, e, 10, 12, 1);
  write(b);
  // Entry 2 shares "AB" and drops three blanks: lead 2, pad 3, stored "C", then 4 bytes.
  const uint8_t* area = &b[256 + kNodeHeaderSize];
  EXPECT_EQ(area[8], 2);
  EXPECT_EQ(area[9], 3);
  EXPECT_EQ(area[10], 'C');
  std::vector<WalkedKey> keys;
  WalkResult r = walk_index_keys(path_, 0, &keys);
  EXPECT_TRUE(r.ok()) << r.describe();
  ASSERT_EQ(keys.size(), 5u);
  // The expected positions come from each key's last 4 bytes; every Entry ptr here is 0 and goes
  // unwritten.
  const uint32_t want[] = {7, 3, 9, 1, 2};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(keys[i].key.begin(), keys[i].key.end()), e[i].key);
    EXPECT_EQ(keys[i].position, want[i]);
  }
}

TEST_F(WalkerTest, WalksTheSpaceIndexOfAVariableLengthDataFile) {
  // Node size 256 in a data file: the node area header sits 6 bytes before the node.
  Bytes b(256 + 6 + 256, 0);
  // The root at 262 is one node size plus the 6-byte area header. Setting 2 at offset 10 makes the
  // file type 2.
  put_header(&b[0], 0, 0, 6, 0, 1, 3, 262, static_cast<int32_t>(b.size() - 1));
  put16(&b[10], 2);
  put16(&b[256], 0xFBFB);
  put16(&b[258], 256);
  put16(&b[260], 256);
  // With duplicates and key length 6, the part is 2 bytes and the last 4 bytes are the position,
  // most significant first: 0x200 and 0x300.
  std::string k1("\x00\x10\x00\x00\x02\x00", 6), k2("\x00\x20\x00\x00\x03\x00", 6);
  put_node(&b[262], 0, true, 0, 0, {{k1, 0}, {k2, 0}}, 6, 0, 1);
  write(b);
  std::vector<WalkedKey> keys;
  WalkResult r = walk_index_keys(path_, 0, &keys);
  EXPECT_TRUE(r.ok()) << r.describe();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].position, 0x200u);
  EXPECT_EQ(keys[1].position, 0x300u);
  // Without its area mark the node is not trusted.
  put16(&b[256], 0xFAFA);
  write(b);
  r = walk_index(path_, 0);
  EXPECT_FALSE(r.ok());
}

// One damage to the valid two-level file and a piece of the report it must give.
struct Damage {
  const char* name;
  void (*apply)(Bytes& b);
  const char* reported;
};

// Node offsets follow two_level: leaf entries are 12 bytes, 4 pointer and 8 key. For example, 512
// + header + 4 + 7 is the last key byte of the left leaf's first entry; '9' there turns K0000001
// into K0000009, ahead of K0000002. In the same way, 12 * 4 + 4 is the first key byte of entry 5,
// and 'L' there lifts it above the high key K0000005.
const Damage kDamages[] = {
    {"key count raised", [](Bytes& b) { put16(&b[512 + kNodeCount], 6); }, "dari 6 melewati"},
    {"key count lowered", [](Bytes& b) { put16(&b[768 + kNodeCount], 3); }, "node menyebut"},
    {"key count zero", [](Bytes& b) { put16(&b[768 + kNodeCount], 0); },
     "jumlah kunci 0, paling kecil 1"},
    {"right link to itself", [](Bytes& b) { put32(&b[512 + kNodeRight], 512); },
     "tautan kanan 512"},
    {"links crossed",
     [](Bytes& b) {
       put32(&b[512 + kNodeRight], 0);
       put32(&b[768 + kNodeRight], 512);
     },
     "tautan kanan"},
    {"left link wrong", [](Bytes& b) { put32(&b[768 + kNodeLeft], 768); }, "tautan kiri 768"},
    {"child names the root", [](Bytes& b) { put32(&b[256 + kNodeHeaderSize + 12], 256); },
     "kedua kalinya"},
    {"child off a node boundary", [](Bytes& b) { put32(&b[256 + kNodeHeaderSize], 600); },
     "tidak di batas node"},
    {"child beyond the file", [](Bytes& b) { put32(&b[256 + kNodeHeaderSize], 4096); },
     "bukan node: posisi 4096 melewati"},
    {"node member number", [](Bytes& b) { b[768 + kNodeMember] = 2; }, "node milik anggota 2"},
    {"member header number", [](Bytes& b) { put16(&b[64 + 62], 3); }, "nomor anggota 3"},
    {"active count", [](Bytes& b) { put32(&b[64 + 20], 10); }, "jumlah kunci 10, daun-daunnya"},
    {"capacity value", [](Bytes& b) { put16(&b[64 + 54], 40); }, "kunci per node daun 40"},
    {"bytes used above the limit", [](Bytes& b) { put16(&b[512 + kNodeUsed], 250); },
     "melebihi batas"},
    {"keys out of order", [](Bytes& b) { b[512 + kNodeHeaderSize + 4 + 7] = '9'; },
     "tidak lebih besar dari kunci sebelumnya"},
    {"key above the high key", [](Bytes& b) { b[512 + kNodeHeaderSize + 12 * 4 + 4] = 'L'; },
     "ada kunci yang lebih besar dari kunci batas atas daun"},
    {"rightmost high key", [](Bytes& b) { b[768 + kNodeHeaderSize + 232] = 'Z'; }, "tak hingga"},
    {"leaf flag on the root", [](Bytes& b) { b[256 + kNodeLeaf] = 1; }, "kunci tak hingga"},
    {"leaf flag 7", [](Bytes& b) { b[512 + kNodeLeaf] = 7; }, "tanda daun 7"},
    {"version", [](Bytes& b) { put16(&b[0], 96); }, "versi 96"},
    {"root off the file", [](Bytes& b) { put32(&b[64 + 40], 76800); },
     "bukan node: posisi 76800 melewati"},
    {"truncated", [](Bytes& b) { b.resize(700); }, "melewati akhir file"},
    {"header cut", [](Bytes& b) { b.resize(40); }, "lebih pendek dari header 64 byte"},
};

// Each damage is applied to a fresh two_level copy. The walk must fail and its report must contain
// that damage's fragment.
TEST_F(WalkerTest, ReportsEveryDamageWithoutEndingTheProcess) {
  for (const Damage& d : kDamages) {
    Bytes b = two_level();
    d.apply(b);
    write(b);
    WalkResult r = walk_index(path_, 1);
    EXPECT_FALSE(r.ok()) << d.name;
    EXPECT_NE(r.describe().find(d.reported), std::string::npos) << d.name << ":\n" << r.describe();
  }
}

TEST_F(WalkerTest, SurvivesRandomBytesInEveryNode) {
  // The fixed seed makes every run draw the same changes.
  std::mt19937 rng(5);
  const Bytes good = two_level();
  write(good);
  int accepted = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes b = good;
    int changes = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < changes; ++i) {
      size_t at = 256 + rng() % (b.size() - 256);
      // In one round of three the change may land anywhere, headers included; the other rounds
      // touch only the nodes from offset 256 on.
      if (round % 3 == 0) at = rng() % b.size();
      b[at] = static_cast<uint8_t>(rng());
    }
    write(b);
    std::vector<WalkedKey> keys;
    WalkResult r = walk_index_keys(path_, 1, &keys);
    // An accepted file must still yield exactly its active count of keys, each strictly greater
    // than the one before in byte order.
    if (r.ok()) {
      // A change the walker accepts must leave a readable, ordered index.
      EXPECT_EQ(static_cast<int64_t>(keys.size()), r.active_count);
      for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1].key, keys[i].key);
      ++accepted;
    }
  }
  EXPECT_GT(accepted, 0);  // changes in unused bytes (node slack, reserved fields) pass
}

TEST_F(WalkerTest, ReportsAMissingFileAndAMemberTheFileDoesNotHave) {
  // No file has been written yet at this point, so the open itself fails.
  WalkResult r = walk_index(path_, 1);
  EXPECT_FALSE(r.opened);
  EXPECT_NE(r.describe().find("file tidak bisa dibuka"), std::string::npos);
  write(two_level());
  // Member 3 does not exist, since the host header names two members.
  r = walk_index(path_, 3);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.describe().find("anggota 3 diminta"), std::string::npos);
}

}  // namespace
