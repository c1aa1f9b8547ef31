#include "engine/btree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/keys.h"
#include "engine/test_support.h"
#include "engine/walker.h"
#include "platform/files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One node as it stands in the file.
struct RawNode {
  uint32_t right, left;
  int16_t count;
  uint16_t used;
  uint8_t leaf, member;
  Bytes image;
  const uint8_t* entries() const { return image.data() + kNodeHeaderSize; }
};

RawNode raw_node(const std::string& path, uint32_t pos, size_t size) {
  RawNode n{};
  n.image.assign(size, 0);
  const int fd = open_read_only(path);
  if (fd < 0) return n;
  const long got = read_at(fd, pos, n.image.data(), size);
  close_handle(fd);
  if (got != static_cast<long>(size)) return n;
  const uint8_t* p = n.image.data();
  n.right = get32(p + kNodeRight);
  n.left = get32(p + kNodeLeft);
  n.count = get16s(p + kNodeCount);
  n.used = get16(p + kNodeUsed);
  n.leaf = p[kNodeLeaf];
  n.member = p[kNodeMember];
  return n;
}

Bytes text_key(const std::string& s, size_t len) {
  Bytes k(len, ' ');
  std::memcpy(k.data(), s.data(), std::min(len, s.size()));
  return k;
}

// Keys of `length` bytes, `count` of them: each is `letters` random capital letters (drawn
// from the seed) and then blanks.
std::vector<Bytes> letter_keys(int count, size_t length, int letters, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> keys;
  for (int i = 0; i < count; ++i) {
    Bytes k(length, ' ');
    for (int j = 0; j < letters; ++j) k[static_cast<size_t>(j)] = 'A' + rng() % 26;
    keys.push_back(k);
  }
  return keys;
}

std::string as_text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

class BtreeTest : public EngineTest {
 protected:
  // An engine with node size 128 * sectors and a fresh index file t.idx as file number 0.
  void make_index(int16_t sectors, int16_t key_length, int16_t key_type, int16_t dup,
                  int16_t members = 0) {
    ASSERT_EQ(INTREE(8, 40, sectors), 0);
    ASSERT_EQ(IDXMAKE(0, "t.idx", key_length, key_type, dup, members, 0, 0), 0);
  }
  int16_t add(const Bytes& key, uint32_t pos, int16_t mode = 0, int16_t n = 0) {
    return ADDKEY(n, key.data(), pos, mode);
  }
  // Walks the member in the file and expects a clean structure.
  std::vector<WalkedKey> walk(int member = 0, const std::string& path = "t.idx") {
    std::vector<WalkedKey> keys;
    WalkResult r = walk_index_keys(path, member, &keys);
    EXPECT_TRUE(r.ok()) << r.describe();
    return keys;
  }
  // The leaves from left to right, found along the left links from the root's leftmost path.
  std::vector<RawNode> leaves(size_t size, const std::string& path = "t.idx", int member = 0) {
    FileHeader h = header_on_disk(path, member);
    uint32_t pos = h.root;
    RawNode n = raw_node(path, pos, size);
    while (n.leaf == 0) {
      pos = get32(n.entries());
      n = raw_node(path, pos, size);
    }
    std::vector<RawNode> out{n};
    while (out.back().right != 0) out.push_back(raw_node(path, out.back().right, size));
    return out;
  }
};

TEST(IndexCapacityTest, FollowsTheKeyLengthCompressionAndDuplicateFlag) {
  struct Case {
    unsigned size;
    int len, type, dup;
    int16_t bytes_per_leaf;
    uint16_t bytes_per_node;
    int16_t per_leaf, per_nonleaf;
  };
  const Case cases[] = {
      {1024, 20, 0, 0, 988, 1010, 42, 42},   // 42 keys per node, high key at 988
      {1024, 24, 0, 1, 984, 1010, 42, 36},   // duplicates: 42 leaf keys of 24 bytes
      {1024, 20, 4, 0, 979, 1010, 40, 40},   // d = 21
      {1024, 20, 8, 1, 987, 1010, 48, 40},   // d = 21, duplicates
      {1024, 20, 12, 0, 966, 1010, 38, 38},  // d = 22
      {1024, 120, 12, 1, 854, 1010, 8, 8},   // d = 122
      {1024, 400, 0, 0, 408, 1010, 2, 2},    // too long: 2 keys per non-leaf node
      {128, 6, 0, 1, 108, 114, 19, 11},      // space index of a variable-length file
      {256, 6, 0, 1, 234, 242, 40, 24},
  };
  for (const Case& c : cases) {
    IndexCapacity cap = index_capacity(c.size, c.len, c.type, c.dup);
    EXPECT_EQ(cap.key_bytes_per_leaf, c.bytes_per_leaf) << c.len << " " << c.type;
    EXPECT_EQ(cap.bytes_per_node, c.bytes_per_node) << c.len << " " << c.type;
    EXPECT_EQ(cap.keys_per_leaf, c.per_leaf) << c.len << " " << c.type;
    EXPECT_EQ(cap.keys_per_nonleaf, c.per_nonleaf) << c.len << " " << c.type;
  }
}

TEST_F(BtreeTest, IdxmakeWritesTheHostAndReservesTheMemberSlots) {
  ASSERT_EQ(INTREE(8, 40, 8), 0);
  ASSERT_EQ(IDXMAKE(3, "t.idx", 20, 12, 1, 20, 4096, 1 | 2 | 8), 0);
  Bytes f = read_file("t.idx");
  ASSERT_EQ(f.size(), 2048u);  // 21 headers need 1344 bytes: the nodes start at 2048
  FileHeader h = header_on_disk("t.idx");
  EXPECT_EQ(h.version, 97);
  EXPECT_EQ(h.node_size, 1024);
  EXPECT_EQ(h.file_type, 1);
  EXPECT_EQ(h.file_mode, 2);  // shared and read-only are dropped
  EXPECT_EQ(h.extension_size, 4096);
  EXPECT_EQ(h.key_length, 20);
  EXPECT_EQ(h.key_type, 12);
  EXPECT_EQ(h.duplicate_flag, 1);
  EXPECT_EQ(h.member_count, 20);
  EXPECT_EQ(h.member_number, 0);
  EXPECT_EQ(h.logical_end, 2047);
  EXPECT_EQ(h.physical_end, 2047);
  EXPECT_EQ(h.root, 0u);
  EXPECT_EQ(h.keys_per_nonleaf, 38);
  EXPECT_EQ(h.keys_per_leaf, 45);
  EXPECT_EQ(h.key_bytes_per_leaf, 22 * 44);
  EXPECT_EQ(slot(3).chnacs, 'y');
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(slot(3 + k).chnacs, 'm') << k;
  EXPECT_EQ(slot(24).chnacs, 'n');

  // A member is created in its reserved slot, once.
  ASSERT_EQ(MEMBMAKE(3, 8, 0, 0, 2), 0);
  FileHeader m = header_on_disk("t.idx", 2);
  EXPECT_EQ(m.member_number, 2);
  EXPECT_EQ(m.member_count, -1);
  EXPECT_EQ(m.file_mode, -1);
  EXPECT_EQ(m.extension_size, 0xFFFF);
  EXPECT_EQ(m.logical_end, -1);
  EXPECT_EQ(m.physical_end, -1);
  EXPECT_EQ(m.version, 97);
  EXPECT_EQ(m.file_type, 1);
  EXPECT_EQ(m.node_size, 1024);
  EXPECT_EQ(m.key_length, 8);
  EXPECT_EQ(m.keys_per_nonleaf, 84);
  EXPECT_EQ(slot(5).chnacs, 'y');
  EXPECT_EQ(MEMBMAKE(3, 8, 0, 0, 2), kErrInUse);
  EXPECT_EQ(MEMBMAKE(3, 8, 0, 0, 0), kErrMember);
  EXPECT_EQ(MEMBMAKE(3, 8, 0, 0, 21), kErrMember);
  EXPECT_EQ(MEMBMAKE(3, 400, 0, 0, 3), kErrKeyMin);
  EXPECT_EQ(MEMBMAKE(3, 121, 0, 0, 3), kErrKeyLength);
  EXPECT_EQ(MEMBMAKE(5, 8, 0, 0, 1), kErrMember);  // a member has no members of its own
  EXPECT_EQ(MEMBMAKE(30, 8, 0, 0, 1), kErrNotOpen);
  EXPECT_EQ(slot(6).chnacs, 'm');
}

TEST_F(BtreeTest, IdxmakeRefusesBadArgumentsInOrder) {
  ASSERT_EQ(INTREE(8, 10, 8), 0);
  const std::string long_name(68, 'x');
  struct Case {
    int16_t n, len, type, dup, members;
    const char* name;
    int16_t expected;
  };
  const Case cases[] = {
      {0, 400, 0, 0, 0, "a.idx", kErrKeyMin},     // 2 keys per non-leaf node
      {0, 121, 0, 0, 0, "a.idx", kErrKeyLength},  // 3 keys fit, but above 120
      {0, 0, 0, 0, 0, "a.idx", kErrKeyMin},       // no key at all
      {0, 0, 4, 0, 0, "a.idx", kErrKeyLength},    // a lead count alone is no key
      {0, 3, 0, 1, 0, "a.idx", kErrKeyLength},    // shorter than the record position
      {0, 20, 0, 0, 32, "a.idx", kErrMember},
      {0, 20, 0, 0, -1, "a.idx", kErrMember},
      {5, 20, 0, 0, 5, "a.idx", kErrFileNumber},  // slot 10 does not exist
      {-1, 20, 0, 0, 0, "a.idx", kErrFileNumber},
      {0, 20, 0, 0, 0, long_name.c_str(), kErrIndexCreate},
      {0, 20, 0, 0, 0, "nodir/a.idx", kErrIndexCreate},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IDXMAKE(c.n, c.name, c.len, c.type, c.dup, c.members, 0, 0), c.expected) << c.len;
    EXPECT_EQ(engine().error, c.expected);
    EXPECT_EQ(slot(0).chnacs, 'n');
    EXPECT_FALSE(std::filesystem::exists("a.idx"));
  }
  write_file("b.idx", Bytes(10, 1));
  EXPECT_EQ(IDXMAKE(0, "b.idx", 20, 0, 0, 0, 0, 0), kErrIndexExists);
  EXPECT_EQ(read_file("b.idx"), Bytes(10, 1));
  ASSERT_EQ(IDXMAKE(2, "c.idx", 20, 0, 0, 2, 0, 0), 0);
  EXPECT_EQ(IDXMAKE(1, "d.idx", 20, 0, 0, 1, 0, 0), kErrInUse);  // slot 2 is taken
  EXPECT_EQ(IDXMAKE(4, "d.idx", 20, 0, 0, 0, 0, 0), kErrInUse);  // slot 4 is reserved
  ASSERT_EQ(DATMAKE(6, "e.dat", 20, 0, 0), 0);
  EXPECT_EQ(MEMBMAKE(6, 8, 0, 0, 1), kErrWrongType);
}

TEST_F(BtreeTest, FirstKeyMakesALeafRootWithTheInfinityHighKey) {
  make_index(8, 20, 0, 0);
  ASSERT_EQ(add(text_key("ALPHA", 20), 200), 0);
  FileHeader h = header_on_disk("t.idx");
  EXPECT_EQ(h.active_count, 1);
  EXPECT_EQ(h.root, 1024u);
  EXPECT_EQ(h.logical_end, 2047);
  RawNode n = raw_node("t.idx", 1024, 1024);
  EXPECT_EQ(n.leaf, 1);
  EXPECT_EQ(n.count, 1);
  EXPECT_EQ(n.used, 24);
  EXPECT_EQ(n.right, 0u);
  EXPECT_EQ(n.left, 0u);
  EXPECT_EQ(get32(n.entries()), 200u);
  EXPECT_EQ(as_text(Bytes(n.entries() + 4, n.entries() + 24)), as_text(text_key("ALPHA", 20)));
  EXPECT_EQ(Bytes(n.entries() + 988, n.entries() + 1008), Bytes(20, 0xFF));
}

TEST_F(BtreeTest, FortySecondKeySplitsTheLeafByAddMode) {
  struct Case {
    int16_t mode;
    int16_t left, right;
  };
  for (const Case& c : {Case{0, 21, 21}, Case{1, 36, 6}, Case{2, 7, 35}, Case{-3, 7, 35}}) {
    release_engine();
    std::remove("t.idx");
    make_index(8, 20, 0, 0);
    char buf[32];
    for (int i = 1; i <= 41; ++i) {
      snprintf(buf, sizeof buf, "KEY%04d", i);
      ASSERT_EQ(add(text_key(buf, 20), 100u * i, c.mode), 0);
    }
    EXPECT_EQ(raw_node("t.idx", 1024, 1024).count, 41);
    EXPECT_EQ(raw_node("t.idx", 1024, 1024).used, 984);
    ASSERT_EQ(add(text_key("KEY0042", 20), 4200, c.mode), 0);
    FileHeader h = header_on_disk("t.idx");
    EXPECT_EQ(h.root, 3072u);
    EXPECT_EQ(h.active_count, 42);
    RawNode left = raw_node("t.idx", 1024, 1024);
    RawNode right = raw_node("t.idx", 2048, 1024);
    RawNode root = raw_node("t.idx", 3072, 1024);
    EXPECT_EQ(left.count, c.left) << c.mode;
    EXPECT_EQ(right.count, c.right) << c.mode;
    EXPECT_EQ(left.right, 2048u);
    EXPECT_EQ(right.left, 1024u);
    EXPECT_EQ(right.right, 0u);
    // The old leaf's high key is the split key, the new leaf keeps the infinity key.
    snprintf(buf, sizeof buf, "KEY%04d", c.left);
    EXPECT_EQ(as_text(Bytes(left.entries() + 988, left.entries() + 1008)),
              as_text(text_key(buf, 20)));
    EXPECT_EQ(Bytes(right.entries() + 988, right.entries() + 1008), Bytes(20, 0xFF));
    // The new root: the split key names the old leaf, the infinity key the new one.
    EXPECT_EQ(root.leaf, 0);
    EXPECT_EQ(root.count, 2);
    EXPECT_EQ(root.used, 48);
    EXPECT_EQ(get32(root.entries()), 1024u);
    EXPECT_EQ(as_text(Bytes(root.entries() + 4, root.entries() + 24)), as_text(text_key(buf, 20)));
    EXPECT_EQ(get32(root.entries() + 24), 2048u);
    EXPECT_EQ(Bytes(root.entries() + 28, root.entries() + 48), Bytes(20, 0xFF));
    std::vector<WalkedKey> keys = walk();
    ASSERT_EQ(keys.size(), 42u);
    for (int i = 0; i < 42; ++i) EXPECT_EQ(keys[i].position, 100u * (i + 1));
  }
}

TEST_F(BtreeTest, AscendingKeysInAddModeOneFillEveryLeafButTheLastWith36) {
  make_index(8, 20, 0, 0);
  char buf[32];
  for (int i = 0; i < 3000; ++i) {
    snprintf(buf, sizeof buf, "%020d", i);
    ASSERT_EQ(add(text_key(buf, 20), 10u + i, 1), 0);
  }
  std::vector<RawNode> all = leaves(1024);
  ASSERT_GT(all.size(), 80u);
  for (size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i].count, 36) << i;
  EXPECT_EQ(walk().size(), 3000u);
  WalkResult r = walk_index("t.idx", 0);
  EXPECT_EQ(r.levels, 3);
}

TEST_F(BtreeTest, LeadingByteCompressionGivesUpBytesOfTheFollowingEntry) {
  make_index(8, 5, 4, 0);
  ASSERT_EQ(add(text_key("ABCDE", 5), 1), 0);
  ASSERT_EQ(add(text_key("ABXYZ", 5), 2), 0);
  RawNode n = raw_node("t.idx", 1024, 1024);
  // Entry 1: position, lead 0, ABCDE. Entry 2: position, lead 2, XYZ.
  const Bytes two = {1, 0, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 2, 0, 0, 0, 2, 'X', 'Y', 'Z'};
  EXPECT_EQ(Bytes(n.entries(), n.entries() + n.used), two);
  ASSERT_EQ(add(text_key("ABXAA", 5), 3), 0);
  n = raw_node("t.idx", 1024, 1024);
  EXPECT_EQ(n.used, 18 + 7);
  const Bytes three = {1, 0, 0,   0,   0,   'A', 'B', 'C', 'D', 'E', 3,   0,  0,
                       0, 2, 'X', 'A', 'A', 2,   0,   0,   0,   3,   'Y', 'Z'};
  EXPECT_EQ(Bytes(n.entries(), n.entries() + n.used), three);
  std::vector<WalkedKey> keys = walk();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(as_text(keys[1].key), "ABXAA");
  EXPECT_EQ(as_text(keys[2].key), "ABXYZ");
}

TEST_F(BtreeTest, TrailingBlanksAreCountedNotStored) {
  make_index(8, 10, 12, 1);
  ASSERT_EQ(add(text_key("AB", 10), 0x01020304), 0);
  ASSERT_EQ(add(text_key("ABC", 10), 0x05), 0);
  RawNode n = raw_node("t.idx", 1024, 1024);
  // Format 0: lead, pad, stored bytes of the 6-byte key part, then the position (MSB first).
  const Bytes want = {0, 4, 'A', 'B', 1, 2, 3, 4, 2, 3, 'C', 0, 0, 0, 5};
  EXPECT_EQ(Bytes(n.entries(), n.entries() + n.used), want);
  EXPECT_EQ(walk().size(), 2u);
}

TEST_F(BtreeTest, AllOnesKeyEqualsTheInfinityKeyAndGoesToTheRightmostLeaf) {
  make_index(2, 8, 0, 0);
  char buf[16];
  for (int i = 0; i < 200; ++i) {
    snprintf(buf, sizeof buf, "%08d", i);
    ASSERT_EQ(add(text_key(buf, 8), 1u + i, 0), 0);
  }
  ASSERT_EQ(add(Bytes(8, 0xFF), 9999), 0);
  EXPECT_EQ(add(Bytes(8, 0xFF), 9998), kErrKeyPresent);
  std::vector<RawNode> all = leaves(256);
  const RawNode& last = all.back();
  EXPECT_EQ(get32(last.entries() + (last.count - 1) * 12), 9999u);
  std::vector<WalkedKey> keys = walk();
  ASSERT_EQ(keys.size(), 201u);
  EXPECT_EQ(keys.back().position, 9999u);
}

TEST_F(BtreeTest, RepeatedKeyOfAUniqueIndexChangesNothing) {
  make_index(2, 8, 4, 0);
  char buf[16];
  for (int i = 0; i < 100; ++i) {
    snprintf(buf, sizeof buf, "R%07d", i * 7 % 100);
    ASSERT_EQ(add(text_key(buf, 8), 1u + i), 0);
  }
  const Bytes before = read_file("t.idx");
  for (int i = 0; i < 100; i += 9) {
    snprintf(buf, sizeof buf, "R%07d", i);
    EXPECT_EQ(add(text_key(buf, 8), 5000u + i), kErrKeyPresent);
    EXPECT_EQ(engine().error, kErrKeyPresent);
  }
  EXPECT_EQ(read_file("t.idx"), before);
  EXPECT_EQ(header_on_disk("t.idx").active_count, 100);
}

TEST_F(BtreeTest, DuplicateKeysAreOrderedByRecordPosition) {
  make_index(2, 12, 0, 1);
  const uint32_t positions[] = {900, 5, 0x01000000, 77, 300, 0xFFFFFFFF, 1};
  for (uint32_t p : positions) {
    ASSERT_EQ(add(text_key("SAME", 12), p), 0);
    ASSERT_EQ(add(text_key("OTHER", 12), p), 0);
  }
  std::vector<WalkedKey> keys = walk();
  ASSERT_EQ(keys.size(), 14u);
  std::vector<uint32_t> sorted(std::begin(positions), std::end(positions));
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(as_text(Bytes(keys[i].key.begin(), keys[i].key.begin() + 8)), "OTHER   ");
    EXPECT_EQ(keys[i].position, sorted[i]);
    EXPECT_EQ(keys[7 + i].position, sorted[i]);
    // The key ends with its position, most significant byte first.
    EXPECT_EQ(keys[i].key[8], sorted[i] >> 24);
    EXPECT_EQ(keys[i].key[11], sorted[i] & 0xFF);
  }
  // The same key at the same position is the same key.
  EXPECT_EQ(add(text_key("SAME", 12), 77), kErrKeyPresent);
}

TEST_F(BtreeTest, AddkeyRefusesPositionZeroReadOnlyFilesAndClosedNumbers) {
  make_index(8, 8, 0, 0);
  EXPECT_EQ(add(text_key("A", 8), 0), kErrKeyPositionZero);
  EXPECT_EQ(add(text_key("A", 8), 1, 0, 1), kErrNotOpen);
  EXPECT_EQ(add(text_key("A", 8), 1, 0, 40), kErrFileNumber);
  ASSERT_EQ(add(text_key("A", 8), 1), 0);
  ASSERT_EQ(CLSFIL(0, 0), 0);
  ASSERT_EQ(FILOPEN(0, "t.idx", 8), 0);
  const Bytes before = read_file("t.idx");
  EXPECT_EQ(add(text_key("B", 8), 2), kErrReadOnly);
  EXPECT_EQ(read_file("t.idx"), before);
}

TEST_F(BtreeTest, MembersShareTheFileAndKeepTheirOwnRoots) {
  make_index(2, 8, 0, 0, 2);
  ASSERT_EQ(MEMBMAKE(0, 12, 12, 1, 1), 0);
  ASSERT_EQ(MEMBMAKE(0, 6, 1, 0, 2), 0);
  char buf[16];
  for (int i = 0; i < 300; ++i) {
    snprintf(buf, sizeof buf, "%07d", (i * 37) % 300);
    ASSERT_EQ(add(text_key(buf, 8), 1u + i, 2, 0), 0);
    ASSERT_EQ(add(text_key(buf + 4, 12), 1u + i, 0, 1), 0);
    ASSERT_EQ(add(text_key(buf + 1, 6), 1u + i, 1, 2), 0);
  }
  EXPECT_EQ(walk(0).size(), 300u);
  EXPECT_EQ(walk(1).size(), 300u);
  EXPECT_EQ(walk(2).size(), 300u);
  // Closed and opened again, the file still carries its members.
  ASSERT_EQ(CLSFIL(0, 0), 0);
  ASSERT_EQ(FILOPEN(0, "t.idx", 0), 0);
  ASSERT_EQ(add(text_key("9999999", 8), 5000, 0, 0), 0);
  ASSERT_EQ(add(text_key("999", 12), 5000, 0, 1), 0);
  EXPECT_EQ(walk(0).size(), 301u);
  EXPECT_EQ(walk(1).size(), 301u);
}

// The rebuild creates an index file, closes it, opens it again and only then makes its
// further members: the member headers of such a file hold nothing yet and must not be refused.
TEST_F(BtreeTest, AFileWhoseMembersAreNotYetMadeOpensAndTakesThemLater) {
  make_index(8, 20, 0, 0, 2);
  ASSERT_EQ(CLSFIL(0, 0), 0);
  ASSERT_EQ(FILOPEN(0, "t.idx", 0), 0);
  for (int16_t k = 1; k <= 2; ++k) {
    slot(k).chnacs = 'm';
    ASSERT_EQ(MEMBMAKE(0, 8, 0, 1, k), 0);
    ASSERT_EQ(add(text_key("K", 8), 300u * k, 0, k), 0);
  }
  ASSERT_EQ(add(text_key("HOST", 20), 100), 0);
  ASSERT_EQ(CLSFIL(0, 0), 0);
  ASSERT_EQ(FILOPEN(0, "t.idx", 0), 0);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(slot(k).hdr.member_number, k);
    EXPECT_EQ(slot(k).hdr.active_count, 1);
    EXPECT_EQ(walk(k).size(), 1u);
  }
  EXPECT_EQ(walk(0).size(), 1u);
}

TEST_F(BtreeTest, SpaceIndexOfAVariableLengthDataFileLivesInNodeAreas) {
  ASSERT_EQ(INTREE(8, 10, 1), 0);
  ASSERT_EQ(DATMAKE(0, "v.dat", 0, 0, 4), 0);
  std::mt19937 rng(3);
  std::set<std::pair<uint32_t, uint32_t>> want;
  for (int i = 0; i < 400; ++i) {
    uint32_t space = rng() % 2000, pos = 1000 + rng() % 100000;
    if (!want.insert({space, pos}).second) continue;
    Bytes key = {static_cast<uint8_t>(space >> 8), static_cast<uint8_t>(space), 0, 0, 0, 0};
    ASSERT_EQ(add(key, pos), 0);
  }
  std::vector<WalkedKey> keys = walk(0, "v.dat");
  ASSERT_EQ(keys.size(), want.size());
  auto it = want.begin();
  for (const WalkedKey& k : keys) {
    EXPECT_EQ((k.key[0] << 8) | k.key[1], static_cast<int>(it->first));
    EXPECT_EQ(k.position, it->second);
    ++it;
  }
}

// A split by entry count must still leave both halves within their byte limit: seven long
// keys and eighteen short ones fill a leaf; one more long key makes the middle split (entry
// 13 of 26) end beyond the leaf's byte limit, where its high key sits.
TEST_F(BtreeTest, SplitOfVeryUnequalEntriesKeepsBothHalvesWithinTheLimit) {
  make_index(8, 100, 8, 0);
  IndexCapacity cap = index_capacity(1024, 100, 8, 0);
  ASSERT_EQ(cap.key_bytes_per_leaf, 844);
  auto long_key = [](int i) {
    char buf[8];
    snprintf(buf, sizeof buf, "A%02d", i);
    return text_key(std::string(buf) + std::string(97, 'x'), 100);
  };
  for (int i = 0; i < 7; ++i) ASSERT_EQ(add(long_key(i * 2), 1u + i), 0);
  for (int i = 0; i < 18; ++i) {
    ASSERT_EQ(add(text_key(std::string(1, static_cast<char>('a' + i)), 100), 100u + i), 0);
  }
  RawNode full = raw_node("t.idx", 1024, 1024);
  ASSERT_EQ(full.count, 25);
  ASSERT_EQ(full.used, 7 * 105 + 18 * 6);
  ASSERT_EQ(add(long_key(13), 50), 0);
  RawNode left = raw_node("t.idx", 1024, 1024);
  RawNode right = raw_node("t.idx", 2048, 1024);
  // The nearest split point that fits both: the eight long keys stay, the short ones move.
  EXPECT_EQ(left.count, 8);
  EXPECT_EQ(left.used, 8 * 105);
  EXPECT_EQ(right.count, 18);
  EXPECT_EQ(right.used, 18 * 6);
  EXPECT_EQ(walk().size(), 26u);
}

// Damaged nodes of an open index: each is a state a consistent index cannot reach, and
// ADDKEY ends the process with its fatal number.
TEST_F(BtreeTest, InconsistentNodesEndWithTheirFatalNumbers) {
  struct Case {
    const char* name;
    void (*damage)(Bytes& f);
    const char* key;
    int fatal;
  };
  const Case cases[] = {
      {"pad count above the key part", [](Bytes& f) { f[256 + kNodeHeaderSize + 4] = 9; },
       "0000000!", kFatalEntryCounts},
      {"non-leaf root without entries", [](Bytes& f) { put16(&f[768 + kNodeCount], 0); },
       "0000000!", kFatalPastNonLeaf},
      {"rightmost non-leaf without the infinity key",
       [](Bytes& f) { put16(&f[768 + kNodeCount], 1); }, "00000020", kFatalNoRight},
      {"unknown key type", [](Bytes& f) { f[kHdrKeyType] = 9; }, "0000000!", kFatalKeyType},
      {"a child that names its own parent", [](Bytes& f) { put32(&f[768 + kNodeHeaderSize], 768); },
       "0000000!", kFatalTooDeep},
  };
  for (const Case& c : cases) {
    release_engine();
    std::remove("t.idx");
    make_index(2, 8, 8, 0);
    char buf[16];
    for (int i = 0; i < 40; ++i) {
      snprintf(buf, sizeof buf, "%08d", i);
      ASSERT_EQ(add(text_key(buf, 8), 1u + i), 0);
    }
    ASSERT_EQ(header_on_disk("t.idx").root, 768u);  // made by the first split
    ASSERT_EQ(CLSFIL(0, 0), 0);
    Bytes f = read_file("t.idx");
    c.damage(f);
    write_file("t.idx", f);
    ASSERT_EQ(FILOPEN(0, "t.idx", 0), 0);
    testing::internal::CaptureStdout();
    try {
      add(text_key(c.key, 8), 77);
      ADD_FAILURE() << c.name << ": no fatal end";
    } catch (const ProcessEnd& end) {
      EXPECT_EQ(end.status, 2);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nISAM fatal error #" + std::to_string(c.fatal) + ".")
        << c.name;
  }
}

}  // namespace

// Keys of one randomized run, by how they are made and in which order they arrive.
enum class Order { kAscending, kDescending, kRandom, kSharedPrefixes, kUnequalLengths };

const char* order_name(Order o) {
  switch (o) {
    case Order::kAscending:
      return "ascending";
    case Order::kDescending:
      return "descending";
    case Order::kRandom:
      return "random";
    case Order::kSharedPrefixes:
      return "shared prefixes";
    case Order::kUnequalLengths:
      return "unequal lengths";
  }
  return "";
}

// A key of len bytes for the key type: letters and trailing blanks, behind a floating value
// for key types 2 and 3. Few distinct values and prefixes make equal leading parts common.
Bytes random_key(std::mt19937& rng, int type, int len, Order order) {
  Bytes k(static_cast<size_t>(len), ' ');
  size_t from = 0;
  if (type == 2) {
    float v = static_cast<float>(static_cast<int>(rng() % 64) - 32) * 0.75f;
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(k.data(), bits);
    from = 4;
  } else if (type == 3) {
    double v = static_cast<double>(static_cast<int>(rng() % 64) - 32) * 1.5e-3;
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put32(k.data(), static_cast<uint32_t>(bits));
    put32(k.data() + 4, static_cast<uint32_t>(bits >> 32));
    from = 8;
  }
  auto letters = [&](size_t at, size_t n) {
    for (size_t i = at; i < at + n && i < k.size(); ++i) k[i] = 'A' + rng() % 4;
  };
  const size_t room = k.size() - from;
  if (order == Order::kSharedPrefixes) {
    static const char* kPrefixes[] = {"ACCOUNTING", "ACCOUNT", "ACC", "B"};
    const std::string pre = kPrefixes[rng() % 4];
    std::memcpy(k.data() + from, pre.data(), std::min(room, pre.size()));
    letters(from + pre.size(), rng() % 7);
  } else if (order == Order::kUnequalLengths) {
    // Long keys gather after the short ones, so that some nodes hold runs of each.
    if (rng() % 2) {
      for (size_t i = from; i < k.size(); ++i) k[i] = 'a' + rng() % 4;
    } else {
      letters(from, 1 + rng() % 2);
    }
  } else {
    letters(from, 1 + rng() % room);
  }
  return k;
}

struct Stored {
  Bytes key;
  uint32_t position;
};

// Every key type, both duplicate flags and all add modes, each with thousands of keys in one
// of the orders; small nodes make trees of several levels. The walker must find exactly the
// keys given, in order, in a sound structure, and a unique index refuses exactly the keys
// it already holds.
TEST_F(BtreeTest, RandomizedInsertionsKeepEveryKeyInASoundTree) {
  const int16_t types[] = {0, 4, 8, 12, 1, 2, 3};
  const Order orders[] = {Order::kAscending, Order::kDescending, Order::kRandom,
                          Order::kSharedPrefixes, Order::kUnequalLengths};
  std::mt19937 rng(20240611);
  int run = 0;
  for (int16_t type : types) {
    for (int16_t dup : {0, 1}) {
      for (int16_t mode : {0, 1, 2}) {
        const Order order = orders[run++ % 5];
        const int16_t len = (type & 12) ? 40 : type == 3 ? 16 : 12;
        SCOPED_TRACE(testing::Message() << "key type " << type << ", duplicates " << dup
                                        << ", add mode " << mode << ", " << order_name(order));
        release_engine();
        std::remove("t.idx");
        make_index(2, len, type, dup);
        const int tail = dup ? 4 : 0;

        // Draw the keys; a unique index gets some of them a second time.
        std::vector<Bytes> drawn;
        for (int i = 0; i < 1200; ++i) drawn.push_back(random_key(rng, type, len, order));
        if (order == Order::kAscending || order == Order::kDescending) {
          std::sort(drawn.begin(), drawn.end(), [&](const Bytes& a, const Bytes& b) {
            return key_compare(a.data(), b.data(), static_cast<uint16_t>(len - tail), type) < 0;
          });
          if (order == Order::kDescending) std::reverse(drawn.begin(), drawn.end());
        }
        std::vector<Stored> want;
        std::set<Bytes, ByteOrder> present;
        int refused = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
          const uint32_t pos = 1000 + static_cast<uint32_t>(i) * 3;
          Bytes key = drawn[i];
          if (dup) {
            key[len - 4] = static_cast<uint8_t>(pos >> 24);
            key[len - 3] = static_cast<uint8_t>(pos >> 16);
            key[len - 2] = static_cast<uint8_t>(pos >> 8);
            key[len - 1] = static_cast<uint8_t>(pos);
          }
          const bool repeated = !present.insert(key).second;
          const int16_t rc = add(drawn[i], pos, mode);
          ASSERT_EQ(rc, repeated ? kErrKeyPresent : 0) << "key " << i;
          if (repeated) {
            ++refused;
          } else {
            want.push_back({key, pos});
          }
        }
        if (!dup) {
          EXPECT_GT(refused, 0);
        }
        EXPECT_EQ(header_on_disk("t.idx").active_count, static_cast<int32_t>(want.size()));

        std::sort(want.begin(), want.end(), [&](const Stored& a, const Stored& b) {
          return key_compare(a.key.data(), b.key.data(), static_cast<uint16_t>(len), type) < 0;
        });
        std::vector<WalkedKey> got;
        WalkResult r = walk_index_keys("t.idx", 0, &got);
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_GE(r.levels, 3);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
          ASSERT_EQ(got[i].key, want[i].key) << "entry " << i;
          ASSERT_EQ(got[i].position, want[i].position) << "entry " << i;
        }
      }
    }
  }
}

// The longest entry (a 4-byte pointer, lead and pad counts and a 120-byte key: 126 bytes)
// put into a full non-leaf node must still fit the node image until the node is split.
TEST_F(BtreeTest, FullNonLeafNodeTakesOneLongestEntryBeforeItSplits) {
  ASSERT_EQ(INTREE(3, 4, 8), 0);
  ASSERT_EQ(IDXMAKE(0, "t.idx", 120, 12, 0, 0, 0, 0), 0);
  // The last buffer's image ends the buffer memory, so that any write past it is caught.
  NodeBuffer* b = &engine().buffers[2];
  b->file = 0;
  b->position = 1024;
  b->key_length = 120;
  b->compression = 12;
  b->leaf = 0;
  b->count = 0;
  b->used = 0;
  b->cursor = 0;
  b->cursor_offset = 0;
  b->cursor_length = 0;
  node_set_kind(b, &slot(0), false);
  std::vector<Bytes> keys;
  keys.push_back(Bytes(120, 'A'));
  for (int i = 0; i < 106; ++i) {  // 7 bytes each: lead 119 and one stored byte
    Bytes k(120, 'A');
    k[119] = static_cast<uint8_t>('B' + i);
    keys.push_back(k);
  }
  for (char c : {'C', 'D'}) {  // 8 bytes each: lead 118 and two stored bytes
    Bytes k(120, 'A');
    k[118] = static_cast<uint8_t>(c);
    keys.push_back(k);
  }
  keys.push_back(Bytes(120, 0xFF));
  for (size_t i = 0; i < keys.size(); ++i) {
    NodePlace place;
    if (i > 0) place.lead = key_compare(keys[i].data(), keys[i - 1].data(), 120, 12);
    entry_put(b, keys[i].data(), 5000 + static_cast<uint32_t>(i), place);
    b->count = static_cast<int16_t>(i + 1);
    entry_at(b, b->count);
  }
  ASSERT_EQ(b->used, 1010);  // exactly the byte limit
  const Bytes key(120, 'B');
  NodePlace place;
  ASSERT_EQ(node_search(b, key.data(), &place), 110);
  entry_put(b, key.data(), 77, place);
  EXPECT_EQ(b->used, 1136);
  b->count = 111;
  EXPECT_EQ(Bytes(entry_at(b, 110), entry_at(b, 110) + 120), key);
  EXPECT_EQ(child_at(b, 110), 77u);
  EXPECT_EQ(Bytes(entry_at(b, 111), entry_at(b, 111) + 120), Bytes(120, 0xFF));
  EXPECT_EQ(child_at(b, 111), 5109u);
  b->file = -1;
}

// Damage to an index that ADDKEY built (three levels, compressed keys, a second member):
// the walker reports each one and goes on.
TEST_F(BtreeTest, WalkerReportsDamageToABuiltIndex) {
  make_index(2, 16, 12, 0, 1);
  ASSERT_EQ(MEMBMAKE(0, 8, 0, 1, 1), 0);
  char buf[32];
  for (int i = 0; i < 600; ++i) {
    snprintf(buf, sizeof buf, "K%05d", (i * 211) % 600);
    ASSERT_EQ(add(text_key(buf, 16), 10u + i, 0, 0), 0);
    ASSERT_EQ(add(text_key(buf, 8), 10u + i, 0, 1), 0);
  }
  ASSERT_EQ(CLSFIL(0, 0), 0);
  const Bytes good = read_file("t.idx");
  std::vector<RawNode> all = leaves(256);
  ASSERT_GT(all.size(), 4u);
  WalkResult clean = walk_index("t.idx", 0);
  ASSERT_TRUE(clean.ok()) << clean.describe();
  ASSERT_EQ(clean.levels, 3);
  // Three neighbouring leaves, found along the right links.
  const uint32_t a = all[0].right, b = all[1].right, c = all[2].right;
  ASSERT_NE(c, 0u);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    int member;
    const char* reported;
  };
  const Case cases[] = {
      {"key count raised", [&](Bytes& f) { put16(&f[a + kNodeCount], 60); }, 0, "dari 60 melewati"},
      {"key count lowered",
       [&](Bytes& f) {
         put16(&f[b + kNodeCount], static_cast<uint16_t>(get16(&f[b + kNodeCount]) - 1));
       },
       0, "node menyebut"},
      {"right link to itself", [&](Bytes& f) { put32(&f[a + kNodeRight], a); }, 0, "tautan kanan"},
      {"right links crossed",
       [&](Bytes& f) {
         put32(&f[a + kNodeRight], c);
         put32(&f[b + kNodeRight], a);
       },
       0, "tautan kanan"},
      {"left link to itself", [&](Bytes& f) { put32(&f[b + kNodeLeft], b); }, 0, "tautan kiri"},
      {"node member number", [&](Bytes& f) { f[b + kNodeMember] = 1; }, 0, "node milik anggota 1"},
      {"member header number", [&](Bytes& f) { put16(&f[64 + kHdrMemberNumber], 2); }, 1,
       "nomor anggota 2"},
      {"member key count", [&](Bytes& f) { put32(&f[64 + kHdrActiveCount], 599); }, 1,
       "jumlah kunci 599, daun-daunnya"},
  };
  // The walker reports through its result only: no box in the window, nothing on standard
  // output (the fixture turns an end of the process into a failure).
  struct Window : WindowSink {
    int lines = 0, boxes = 0;
    void append_line(const char*) override { ++lines; }
    int information(const char*) override { return ++boxes; }
  } window;
  set_window_sink(&window);
  run_context().windowed = 1;
  for (const Case& k : cases) {
    Bytes f = good;
    k.damage(f);
    write_file("t.idx", f);
    std::vector<WalkedKey> keys;
    testing::internal::CaptureStdout();
    WalkResult r = walk_index_keys("t.idx", k.member, &keys);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << k.name;
    EXPECT_EQ(window.boxes + window.lines, 0) << k.name;
    EXPECT_TRUE(r.opened) << k.name;
    EXPECT_FALSE(r.ok()) << k.name;
    EXPECT_NE(r.describe().find(k.reported), std::string::npos) << k.name << ":\n" << r.describe();
  }
  set_window_sink(nullptr);
}

// Node search on a cached leaf, uncompressed (binary search down to three entries) and
// compressed (sequential, resuming from the current entry), against the plain answer: the
// first entry not below the key, -2 after the last, -1 above the high key.
TEST_F(BtreeTest, NodeSearchFindsTheFirstEntryNotBelowTheKey) {
  for (int16_t type : {0, 12}) {
    SCOPED_TRACE(testing::Message() << "key type " << type);
    release_engine();
    std::remove("t.idx");
    make_index(8, 6, type, 0);
    char buf[16];
    std::vector<Bytes> stored;
    for (int i = 0; i < 30; ++i) {  // 30 keys of 10 bytes: one leaf
      snprintf(buf, sizeof buf, "K%03d", i * 2);
      stored.push_back(text_key(buf, 6));
      ASSERT_EQ(add(stored.back(), 1u + i, 0), 0);
    }
    NodeBuffer* b = node_fetch(header_on_disk("t.idx").root, &slot(0));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->count, 30);
    std::mt19937 rng(type);
    for (int round = 0; round < 400; ++round) {
      const int probe = static_cast<int>(rng() % 64) - 1;
      snprintf(buf, sizeof buf, "K%03d", probe < 0 ? 0 : probe);
      Bytes key = probe < 0 ? text_key("A", 6) : text_key(buf, 6);
      int want = 0;
      while (want < 30 && key_compare(stored[want].data(), key.data(), 6, type) < 0) ++want;
      NodePlace place;
      const int16_t r = node_search(b, key.data(), &place);
      if (want == 30) {
        EXPECT_EQ(r, kSearchAfterLast) << probe;
        EXPECT_EQ(place.index, 31);
      } else {
        EXPECT_EQ(r, want + 1) << probe;
        EXPECT_EQ(place.index, want + 1);
        const int c = key_compare(key.data(), stored[want].data(), 6, type);
        EXPECT_EQ(place.comparison == 0, c == 0) << probe;
        EXPECT_EQ(place.comparison < 0, c < 0) << probe;
        if (type == 12 && c != 0) {
          // The lead comparison is the result against the entry just before the place.
          EXPECT_EQ(place.lead,
                    want ? key_compare(key.data(), stored[want - 1].data(), 6, type) : 0)
              << probe;
        }
      }
    }
    // A high key below the probe sends the search right.
    std::memcpy(high_key_slot(b), stored[10].data(), 6);
    NodePlace place;
    EXPECT_EQ(node_search(b, stored[11].data(), &place), kSearchRight);
    EXPECT_EQ(place.index, 0);
    EXPECT_EQ(place.comparison, 1);
    b->file = -1;  // the buffer's image no longer matches the file
  }
}

// A header read from a file may hold a key length or capacity values that do not belong
// together; ADDKEY refuses such a member before it touches a node.
TEST_F(BtreeTest, AddkeyRefusesAMemberHeaderThatDoesNotFitItsNodes) {
  struct Case {
    const char* name;
    size_t field;
    uint16_t value;
  };
  const Case cases[] = {
      {"key bytes per leaf", kHdrKeyBytesPerLeaf, 30000},
      {"keys per leaf node", kHdrKeysPerLeaf, 43},
      {"keys per non-leaf node", kHdrKeysPerNonLeaf, 2},
      {"bytes per node", kHdrBytesPerNode, 2000},
      {"key length 0", kHdrKeyLength, 0},
      {"negative key length", kHdrKeyLength, 0xFFF0},
      {"key type with other compression", kHdrKeyType, 4},
  };
  for (const Case& c : cases) {
    release_engine();
    std::remove("t.idx");
    make_index(8, 20, 0, 0);
    ASSERT_EQ(add(text_key("FIRST", 20), 1), 0);
    ASSERT_EQ(CLSFIL(0, 0), 0);
    Bytes f = read_file("t.idx");
    if (c.field == kHdrKeyType) {
      f[c.field] = static_cast<uint8_t>(c.value);
    } else {
      put16(&f[c.field], c.value);
    }
    write_file("t.idx", f);
    ASSERT_EQ(FILOPEN(0, "t.idx", 0), 0) << c.name;
    EXPECT_EQ(add(text_key("SECOND", 20), 2), kErrMember) << c.name;
    EXPECT_EQ(read_file("t.idx"), f) << c.name;
  }
}

// An index file under construction keeps its changed nodes and headers in memory, or writes a
// node when its buffer is taken for another one; its close writes the rest. Whatever the keys,
// members, buffers and node size, the file must end exactly as with every node and header
// written at once; while enough buffers are there, nothing of it reaches the disk before its
// close, and an ordinary index file used in between still has every change on disk at once.
// Hints of leaves to come change none of it.
TEST_F(BtreeTest, AFileUnderConstructionEndsByteForByteAsWithWritesAtOnce) {
  // The arguments of IDXMAKE after the file name, and of MEMBMAKE for a second member.
  struct Make {
    int16_t key_length, key_type, dup, members, extension;
  };
  struct Member {
    int16_t key_length, key_type, dup, compression;
  };
  struct Case {
    const char* what;
    std::vector<Bytes> keys;
    int16_t sectors;
    Make make;
    std::optional<Member> member;  // keys are added to it too, in mode 0
    bool repeats;                  // member 0 unique and keys repeated: add mode 1 for the
                                   // first half, and a repeated key is refused
    size_t building_memory;        // for the file under construction; 0: its fewest buffers
    bool with_ordinary_and_hints;  // an ordinary index file beside it, and leaf hints
    bool stays_in_memory;          // nothing reaches the disk before the close
    size_t more_nodes_than;        // the case needs more nodes than this
  };
  // Random keys of letters A to F with trailing blanks, many of them equal.
  std::vector<Bytes> random_keys;
  std::mt19937 rng(20261216);
  for (int i = 0; i < 3000; ++i) {
    Bytes k(28, ' ');
    const int letters = 4 + static_cast<int>(rng() % 12);
    for (int j = 0; j < letters; ++j) k[static_cast<size_t>(j)] = 'A' + rng() % 6;
    random_keys.push_back(k);
  }
  const size_t plenty = default_building_memory();
  const Case cases[] = {
      {"two members, add mode, random keys",
       random_keys,
       8,
       {20, 12, 0, 1, 4096},
       Member{28, 12, 1, 1},
       true,
       plenty,
       false,
       true,
       0},
      {"an ordinary file in between and hints",
       letter_keys(3000, 20, 12, 7),
       8,
       {20, 0, 0, 0, 0},
       std::nullopt,
       false,
       plenty,
       true,
       true,
       0},
      // Some 3000 nodes in 64 buffers: nodes leave and come back all the time.
      {"few buffers",
       letter_keys(80000, 28, 10, 11),
       8,
       {24, 12, 0, 1, 4096},
       Member{28, 0, 1, 1},
       false,
       0,
       false,
       false,
       0},
      // Node images lie in blocks of 8 MB: more nodes than one block holds.
      {"nodes in several blocks",
       letter_keys(64000, 120, 16, 5),
       8,
       {120, 0, 0, 0, 0},
       std::nullopt,
       false,
       plenty,
       false,
       false,
       7300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int keys = static_cast<int>(c.keys.size());
    Bytes ordinary_before_close[2];
    auto build = [&](const char* name, bool building) {
      release_engine();
      std::remove(name);
      std::remove("o.idx");
      ASSERT_EQ(INTREE(8, 40, c.sectors), 0);
      const Make& m = c.make;
      ASSERT_EQ(IDXMAKE(0, name, m.key_length, m.key_type, m.dup, m.members, m.extension, 0), 0);
      if (c.member) {
        const Member& mb = *c.member;
        ASSERT_EQ(MEMBMAKE(0, mb.key_length, mb.key_type, mb.dup, mb.compression), 0);
      }
      if (c.with_ordinary_and_hints) {
        ASSERT_EQ(IDXMAKE(10, "o.idx", 20, 0, 0, 0, 0, 0), 0);
      }
      if (building) {
        set_building_memory(c.building_memory);
        begin_building(0);
      }
      const Bytes created = read_file(name);
      const long reads = engine().os.reads;
      for (int i = 0; i < keys; ++i) {
        const Bytes& key = c.keys[static_cast<size_t>(i)];
        const uint32_t pos = 128 + static_cast<uint32_t>(i) * 128;
        if (c.with_ordinary_and_hints) {
          // A hint for a later key reads, writes and changes nothing, whatever file it names.
          for (const int16_t n : {0, 10, -1, 39, 40}) {
            prefetch_leaf(n, c.keys[static_cast<size_t>((i + 4) % keys)].data(), pos);
          }
        }
        if (c.repeats) {
          const int16_t rc = ADDKEY(0, key.data(), pos, static_cast<int16_t>(i < keys / 2));
          ASSERT_TRUE(rc == 0 || rc == kErrKeyPresent) << rc;
        } else {
          ASSERT_EQ(ADDKEY(0, key.data(), pos, 0), 0);
        }
        if (c.member) {
          ASSERT_EQ(ADDKEY(1, key.data(), pos, 0), 0);
        }
        if (c.with_ordinary_and_hints && i % 100 == 0) {
          ASSERT_EQ(ADDKEY(10, key.data(), pos, 0), 0);
        }
      }
      if (building && c.stays_in_memory) {
        EXPECT_EQ(read_file(name), created);
        EXPECT_EQ(engine().os.reads, reads);
      }
      if (building && c.building_memory == 0) {
        EXPECT_GT(engine().os.reads - reads, 1000);  // the case sends nodes away and back
      }
      if (c.with_ordinary_and_hints) ordinary_before_close[building] = read_file("o.idx");
      ASSERT_EQ(CLSFIL(0, 0), 0);
      if (c.with_ordinary_and_hints) {
        ASSERT_EQ(CLSFIL(10, 0), 0);
      }
      release_engine();
      set_building_memory(plenty);
    };
    build("a.idx", false);
    const Bytes ordinary = read_file("o.idx");
    build("b.idx", true);
    const Bytes built = read_file("b.idx");
    EXPECT_EQ(read_file("a.idx"), built);
    EXPECT_EQ(header_on_disk("b.idx", 0).update_flag, 0);
    if (c.with_ordinary_and_hints) {
      EXPECT_EQ(ordinary_before_close[1], ordinary_before_close[0]);
      EXPECT_EQ(read_file("o.idx"), ordinary);
    }
    const size_t walked = walk(0, "b.idx").size();
    if (c.repeats) {
      EXPECT_GT(walked, 0u);
    } else {
      EXPECT_EQ(walked, static_cast<size_t>(keys));
    }
    if (c.member) {
      EXPECT_EQ(walk(1, "b.idx").size(), static_cast<size_t>(keys));
    }
    EXPECT_GT(built.size() / (static_cast<size_t>(c.sectors) * 128), c.more_nodes_than);
  }
}

// The buffers of files under construction are made as the index grows, never beyond the
// budget: a small index takes little memory whatever the budget, and an index larger than the
// budget keeps the memory within it while its nodes leave and come back.
TEST_F(BtreeTest, BuffersOfAFileUnderConstructionGrowWithTheIndexUpToTheBudget) {
  constexpr int kKeys = 80000;  // some 3000 nodes, more than one lot of buffers
  std::mt19937 rng(11);
  auto build = [&](int keys) {
    release_engine();
    std::remove("g.idx");
    ASSERT_EQ(INTREE(8, 40, 8), 0);
    ASSERT_EQ(IDXMAKE(0, "g.idx", 20, 0, 0, 0, 0, 0), 0);
    begin_building(0);
    Bytes k(20, ' ');
    for (int i = 0; i < keys; ++i) {
      for (int j = 0; j < 12; ++j) k[static_cast<size_t>(j)] = 'A' + rng() % 26;
      ASSERT_EQ(ADDKEY(0, k.data(), 128 + static_cast<uint32_t>(i) * 128, 0), 0);
    }
  };
  set_building_memory(size_t{1} << 30);
  build(100);
  const size_t small = building_memory_held();
  EXPECT_GT(small, 0u);
  EXPECT_LE(small, size_t{4} << 20);  // one lot of buffers, not the budget
  ASSERT_EQ(CLSFIL(0, 0), 0);

  const long reads = engine().os.reads;
  build(kKeys);
  EXPECT_EQ(engine().os.reads, reads);  // the whole index stayed in memory
  const size_t whole = building_memory_held();
  EXPECT_GT(whole, small);
  ASSERT_EQ(CLSFIL(0, 0), 0);

  set_building_memory(whole / 4);
  const long reads_before = engine().os.reads;
  build(kKeys);
  EXPECT_LE(building_memory_held(), whole / 4);
  EXPECT_GT(engine().os.reads, reads_before);  // nodes came back from the file
  ASSERT_EQ(CLSFIL(0, 0), 0);
  release_engine();
  set_building_memory(default_building_memory());
}

namespace {

// The plain search of a compressed node: from the current entry when the key lies above it,
// else from the first entry, every entry decoded and compared in turn.
struct PlainSearch {
  int16_t result;
  NodePlace place;
};

PlainSearch plain_compressed_search(NodeBuffer* b, const uint8_t* key, int type) {
  const uint16_t len = static_cast<uint16_t>(b->key_length);
  PlainSearch s{};
  NodePlace& p = s.place;
  const int n = b->count;
  if (b->leaf == 1 && key_compare(key, high_key_slot(b), len, type) > 0) {
    p.comparison = 1;
    s.result = kSearchRight;
    return s;
  }
  if (n == 0) {
    p.comparison = -1;
    s.result = kSearchAfterLast;
    return s;
  }
  int lo = 1;
  if (b->cursor >= 1 && b->cursor <= n) {
    const int c = key_compare(key, b->expanded + 4, len, type);
    if (c > 0) {
      lo = b->cursor + 1;
      p.lead = c;
      p.lead_pad = b->pad_count;
    } else if (c == 0) {
      p.index = b->cursor;
      p.lead = -1;
      s.result = p.index;
      return s;
    }
  }
  for (int i = lo; i <= n; ++i) {
    const int c = key_compare(key, entry_at(b, i), len, type);
    if (c > 0) {
      p.lead = c;
      p.lead_pad = b->pad_count;
      continue;
    }
    p.index = static_cast<int16_t>(i);
    p.comparison = c;
    s.result = p.index;
    return s;
  }
  if (b->leaf != 1) {
    p.comparison = 1;
    p.index = 0;
    s.result = kSearchRight;
    return s;
  }
  p.index = static_cast<int16_t>(n + 1);
  p.comparison = p.lead;
  s.result = kSearchAfterLast;
  return s;
}

// Searches the node for the key and expects the place, current entry and expanded key of the
// plain search from the same state; returns the search's result.
int16_t expect_plain_search(NodeBuffer* b, const Bytes& key, int type) {
  const NodeBuffer before = *b;
  const PlainSearch want = plain_compressed_search(b, key.data(), type);
  const NodeBuffer wanted = *b;
  *b = before;
  NodePlace got;
  const int16_t r = node_search(b, key.data(), &got);
  EXPECT_EQ(r, want.result);
  EXPECT_EQ(got.index, want.place.index);
  EXPECT_EQ(got.comparison, want.place.comparison);
  EXPECT_EQ(got.lead, want.place.lead);
  EXPECT_EQ(got.lead_pad, want.place.lead_pad);
  EXPECT_EQ(b->cursor, wanted.cursor);
  EXPECT_EQ(b->cursor_offset, wanted.cursor_offset);
  EXPECT_EQ(b->cursor_length, wanted.cursor_length);
  EXPECT_EQ(b->pad_count, wanted.pad_count);
  EXPECT_EQ(0, std::memcmp(b->expanded, wanted.expanded, 4 + key.size()));
  return r;
}

}  // namespace

// The search of compressed nodes steps over entries whose order follows from their lead
// counts, or whose key part is the key's own; it must give exactly the place, current entry
// and expanded key of decoding and comparing every entry. Every node of trees with shared
// prefixes, trailing blanks and many equal key parts is searched for stored keys, their
// neighbours and other keys, from several current entries.
TEST_F(BtreeTest, CompressedNodeSearchMatchesTheEntryByEntrySearch) {
  std::mt19937 rng(7);
  // Bytes below the blank too: a key part ending in one sorts before the same part cut short.
  const char* groups[] = {"GRUP-1", "GRUP-12", "GRUP-1\x01", "GRUP-2", "X", "", "GRUP-12 A"};
  for (int16_t type : {4, 8, 12}) {
    for (int16_t dup : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "key type " << type << ", duplicates " << dup);
      release_engine();
      std::remove("t.idx");
      const int16_t len = dup ? 28 : 24;
      make_index(8, len, type, dup);
      std::vector<Bytes> stored;
      for (int i = 0; i < 3000; ++i) {
        std::string text = groups[rng() % 7];
        if (!dup || rng() % 4 == 0) text += std::to_string(rng() % 500);
        Bytes key = text_key(text, static_cast<size_t>(len));
        const int16_t rc = add(key, 16 + static_cast<uint32_t>(rng() % 1000000));
        ASSERT_TRUE(rc == 0 || rc == kErrKeyPresent);
        stored.push_back(key);
      }
      const uint32_t size = 1024;
      const auto end = std::filesystem::file_size("t.idx");
      int searched = 0;
      for (uint32_t pos = size; pos + size <= static_cast<uint32_t>(end); pos += size) {
        NodeBuffer* b = node_fetch(pos, &slot(0));
        ASSERT_NE(b, nullptr);
        if (b->count == 0) continue;
        for (int probe = 0; probe < 60; ++probe) {
          Bytes key = stored[rng() % stored.size()];
          switch (probe % 4) {
            case 0:  // a stored key part with any position
              break;
            case 1:  // one byte changed anywhere
              key[rng() % key.size()] = static_cast<uint8_t>(rng() % 3 + 0x1F);
              break;
            case 2:  // an entry of this node, or its neighbour by one
            {
              const uint8_t* e = entry_at(b, static_cast<int>(rng() % b->count) + 1);
              key.assign(e, e + len);
            }
              if (rng() % 2) key[len - 1] = static_cast<uint8_t>(key[len - 1] + 1);
              break;
            default:  // the key part cut short
              std::fill(key.begin() + static_cast<long>(rng() % (len - 4)), key.end() - 4, ' ');
              break;
          }
          if (dup) {
            for (int j = 1; j <= 4; ++j) key[len - j] = static_cast<uint8_t>(rng());
          }
          // From no current entry or from one decoded in turn.
          const int start = static_cast<int>(rng() % (b->count + 1));
          b->cursor = 0;
          b->cursor_offset = 0;
          b->cursor_length = 0;
          if (start > 0) entry_at(b, start);
          SCOPED_TRACE(testing::Message() << "node " << pos << " probe " << probe);
          expect_plain_search(b, key, type);
          if (HasFailure()) return;
          ++searched;
        }
      }
      EXPECT_GT(searched, 1000);
    }
  }
}

// After an entry put the node remembers the key it placed in front of the current entry, and
// a key between the two is placed without a scan: the place, current entry and expanded key
// must be those of the entry-by-entry search. Probes between, on and around the two keys, and
// elsewhere, from the state every insertion leaves in the buffers.
TEST_F(BtreeTest, KeyInFrontOfTheCurrentEntryIsFoundAsByTheEntryByEntrySearch) {
  std::mt19937 rng(99);
  for (int16_t type : {4, 8, 12}) {
    for (int16_t dup : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "key type " << type << ", duplicates " << dup);
      release_engine();
      std::remove("t.idx");
      const int16_t len = dup ? 28 : 24;
      make_index(8, len, type, dup);
      int shortcuts = 0;
      for (int i = 0; i < 4000; ++i) {
        // Few groups, growing record positions: keys go in at the end of their group.
        std::string text = "GRUP-" + std::to_string(rng() % 40);
        if (!dup) text += "-" + std::to_string(i);
        const Bytes added = text_key(text, static_cast<size_t>(len));
        const int16_t rc = add(added, 16 + static_cast<uint32_t>(i) * 8);
        ASSERT_TRUE(rc == 0 || rc == kErrKeyPresent);
        for (int16_t k = 0; k < engine().buffer_count; ++k) {
          NodeBuffer* b = &engine().buffers[k];
          if (b->file != 0 || b->before_cursor != b->cursor || b->cursor < 2) continue;
          for (int probe = 0; probe < 6; ++probe) {
            Bytes key(b->before_key, b->before_key + len);
            switch (probe) {
              case 0:  // just above the key in front
                key[len - 1] = static_cast<uint8_t>(key[len - 1] + 1);
                break;
              case 1:  // the key in front itself
                break;
              case 2:  // the current entry
                key.assign(b->expanded + 4, b->expanded + 4 + len);
                break;
              case 3:  // just below the key in front
                key[len - 1] = static_cast<uint8_t>(key[len - 1] - 1);
                break;
              case 4:  // a new record position in the group of the key in front
                if (dup) key[len - 4] = static_cast<uint8_t>(key[len - 4] + 1);
                break;
              default:  // any group
                key = text_key("GRUP-" + std::to_string(rng() % 45), static_cast<size_t>(len));
                break;
            }
            SCOPED_TRACE(testing::Message() << "key " << i << " probe " << probe);
            const NodeBuffer before = *b;
            const int16_t r = expect_plain_search(b, key, type);
            if (HasFailure()) return;
            if (r == before.cursor && b->before_cursor == b->cursor) ++shortcuts;
            *b = before;  // the next probe starts from the state the insertion left
          }
        }
      }
      EXPECT_GT(shortcuts, 500);
    }
  }
}

// Keys in sorted batches, as a reload gives them: in a file under construction most descents
// start where the last one went, and the file still ends byte for byte as with every descent
// from the root and writes at once. Unique and duplicate members, compressed and not, with
// nodes small enough for four levels.
TEST_F(BtreeTest, RememberedDescentsInSortedBatchesEndAsDescentsFromTheRoot) {
  constexpr int kKeys = 12000;
  std::mt19937 rng(5);
  std::vector<Bytes> keys;
  for (int i = 0; i < kKeys; ++i) {
    Bytes k(28, ' ');
    const int letters = 3 + static_cast<int>(rng() % 8);
    for (int j = 0; j < letters; ++j) k[static_cast<size_t>(j)] = 'A' + rng() % 5;
    keys.push_back(k);
  }
  for (size_t from = 0; from < keys.size(); from += 700) {
    std::sort(keys.begin() + static_cast<long>(from),
              keys.begin() + static_cast<long>(std::min(keys.size(), from + 700)), ByteOrder{});
  }
  auto build = [&](const char* name, bool building) {
    release_engine();
    std::remove(name);
    ASSERT_EQ(INTREE(8, 40, 4), 0);
    ASSERT_EQ(IDXMAKE(0, name, 12, 0, 0, 2, 4096, 0), 0);
    ASSERT_EQ(MEMBMAKE(0, 28, 12, 1, 1), 0);
    ASSERT_EQ(MEMBMAKE(0, 14, 8, 0, 2), 0);
    if (building) begin_building(0);
    // One member after the other, as a reload loads them.
    for (int16_t member = 0; member <= 2; ++member) {
      for (int i = 0; i < kKeys; ++i) {
        const uint32_t pos = 128 + static_cast<uint32_t>(i) * 128;
        const Bytes& k = keys[static_cast<size_t>(i)];
        const int16_t mode = static_cast<int16_t>(i < 700 ? 1 : 0);
        const int16_t rc = ADDKEY(member, k.data(), pos, mode);
        ASSERT_TRUE(rc == 0 || (member != 1 && rc == kErrKeyPresent)) << rc;
      }
    }
    if (building) {
      EXPECT_EQ(engine().descent.member, 2);
    }
    ASSERT_EQ(CLSFIL(0, 0), 0);
  };
  build("a.idx", false);
  build("b.idx", true);
  EXPECT_EQ(read_file("a.idx"), read_file("b.idx"));
  for (int member = 0; member <= 2; ++member) {
    std::vector<WalkedKey> walked = walk(member, "b.idx");
    EXPECT_FALSE(walked.empty());
  }
  EXPECT_EQ(walk(1, "b.idx").size(), static_cast<size_t>(kKeys));
}
