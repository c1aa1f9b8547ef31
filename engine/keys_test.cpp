/*
 * Tests the key module. key_build is checked per segment kind, for the sort order of built keys
 * against their values, for the variable part, appended positions and null keys, and for its
 * refusals. key_compare is checked per key type, along with infinity_key, check_key_description
 * and the serial helpers. KeyFatalTest turns the engine's fatal end into a thrown Fatal: it
 * installs throw_fatal as the end-process handler and captures standard output, from which the
 * fatal number is parsed.
 */
#include "engine/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "engine/test_support.h"
#include "runtime/runtime.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stops at the first zero byte, so zero bytes in test records are pushed separately.
Bytes bytes(const char* s) {
  return Bytes(s, s + std::strlen(s));
}

KeyDescription one_segment(int16_t pos, int16_t len, int16_t kind) {
  KeyDescription d;
  d.seg[0] = {pos, len, kind};
  return d;
}

// Builds a key over a fixed-length record (used = reclen = record size) without position.
Bytes build(const KeyDescription& d, const Bytes& record) {
  // A refusal also fails EXPECT_GE; a refused or null key comes back empty.
  Bytes key(64);
  int n = key_build(d, record, record.size(), static_cast<uint16_t>(record.size()), false, 0, key);
  EXPECT_GE(n, 0);
  key.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return key;
}

// Low byte first, the layout that kSegInteger reverses: -1 gives FF FF, and 300 gives 2C 01.
Bytes le16(int16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8)};
}

// The object bytes of v in host order, used for float and double fields.
template <typename T>
Bytes raw(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

struct Fatal {
  int number;
};

// An engine fatal end seen by a test: the number from its message, thrown as Fatal.
void throw_fatal(int status) {
  // Status 2 is enginefatal's status. The captured output holds its message, whose number is
  // parsed, and capture restarts so that TearDown has a capture to end. A message that does not
  // match leaves number at -1.
  EXPECT_EQ(status, 2);
  const std::string out = testing::internal::GetCapturedStdout();
  int number = -1;
  std::sscanf(out.c_str(), "\nISAM fatal error #%d.", &number);
  testing::internal::CaptureStdout();
  throw Fatal{number};
}

class KeyFatalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    // The previous handler is kept here and put back in TearDown.
    old_ = set_end_process_handler(throw_fatal);
  }
  void TearDown() override {
    set_end_process_handler(old_);
    testing::internal::GetCapturedStdout();
  }
  EndProcessHandler old_ = nullptr;
};

TEST(KeyBuild, IntegerSegmentsSortInNumericOrder) {
  KeyDescription d = one_segment(0, 2, kSegInteger);
  EXPECT_EQ(build(d, le16(-1)), (Bytes{0x7F, 0xFF}));
  EXPECT_EQ(build(d, le16(0)), (Bytes{0x80, 0x00}));
  EXPECT_EQ(build(d, le16(1)), (Bytes{0x80, 0x01}));
  // Values span the int16 range; sorting the keys bytewise must give the keys of the sorted
  // values.
  std::vector<int16_t> values = {300, -32768, 5, -1, 0, 32767, -300, 1};
  std::vector<Bytes> keys;
  for (int16_t v : values) keys.push_back(build(d, le16(v)));
  std::sort(values.begin(), values.end());
  std::sort(keys.begin(), keys.end(), ByteOrder{});
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(keys[i], build(d, le16(values[i])));
}

TEST(KeyBuild, FloatSegmentsSortByValueAndDescendingReversesBothSigns) {
  const std::vector<double> sorted = {-1e300, -2.5, -1.0, -0.25, 0.0, 0.25, 1.0, 3.0, 1e300};
  for (int16_t flags : {0, static_cast<int>(kSegDescending)}) {
    KeyDescription d = one_segment(0, 8, static_cast<int16_t>(kSegFloat | flags));
    std::vector<Bytes> keys;
    for (double v : sorted) keys.push_back(build(d, raw(v)));
    for (size_t i = 1; i < keys.size(); ++i) {
      if (flags == 0) {
        EXPECT_LT(keys[i - 1], keys[i]) << sorted[i];
      } else {
        EXPECT_GT(keys[i - 1], keys[i]) << sorted[i];
      }
    }
  }
  // A positive value only gains its top bit; a negative one is complemented.
  KeyDescription d = one_segment(0, 4, kSegFloat);
  // 1.0f is stored 00 00 80 3F and reverses to 3F 80 00 00; -1.0f reverses to BF 80 00 00.
  EXPECT_EQ(build(d, raw(1.0f)), (Bytes{0xBF, 0x80, 0x00, 0x00}));
  EXPECT_EQ(build(d, raw(-1.0f)), (Bytes{0x40, 0x7F, 0xFF, 0xFF}));
  // Descending swaps the two results: the negative value's complements cancel, and the positive
  // one is complemented after gaining its top bit.
  KeyDescription desc = one_segment(0, 4, kSegFloat | kSegDescending);
  EXPECT_EQ(build(desc, raw(1.0f)), (Bytes{0x40, 0x7F, 0xFF, 0xFF}));
  EXPECT_EQ(build(desc, raw(-1.0f)), (Bytes{0xBF, 0x80, 0x00, 0x00}));
}

TEST(KeyBuild, FixedPositionKinds) {
  // The characters { and ` border the lower-case letters and, like 0x01 and 0xE9, must stay
  // unchanged under kSegUpper.
  const Bytes record = bytes("xyab{`z\x01\xe9");
  struct Case {
    int16_t pos, len, kind;
    Bytes key;
  } cases[] = {
      {2, 2, kSegPlain, bytes("ab")},
      {2, 2, kSegSerial, bytes("ab")},
      {0, 3, kSegReverse, bytes("ayx")},
      {0, 9, kSegUpper, bytes("XYAB{`Z\x01\xe9")},
      {2, 2, kSegPlain | kSegDescending, Bytes{0x9E, 0x9D}},
      {0, 0, kSegPlain, Bytes{}},
  };
  // The descending case complements a b (0x61 0x62) to 0x9E 0x9D, and the zero-length case gives
  // an empty key.
  for (const Case& c : cases) {
    EXPECT_EQ(build(one_segment(c.pos, c.len, c.kind), record), c.key) << c.kind;
  }
  // Upper-cased z, then x y reversed, then b: Zyxb.
  KeyDescription d;
  d.seg[0] = {6, 1, kSegUpper};
  d.seg[1] = {0, 2, kSegReverse};
  d.seg[2] = {3, 1, kSegPlain};
  EXPECT_EQ(build(d, record), bytes("Zyxb"));
}

TEST(KeyBuild, TextSegmentsComeFromTheVariablePart) {
  // Fixed part of 4 bytes, then the texts "ab", "xYz" and "", then a last text "tail"
  // without its terminator.
  Bytes record = bytes("FIXDab");
  record.push_back(0);
  for (uint8_t c : bytes("xYz")) record.push_back(c);
  record.push_back(0);
  record.push_back(0);
  for (uint8_t c : bytes("tail")) record.push_back(c);
  record.resize(record.size() + 5, 'J');  // buffer bytes beyond the used length
  // used stops before the J bytes, which no key may contain.
  const size_t used = record.size() - 5;
  struct Case {
    int16_t pos, len, kind;
    const char* key;
  } cases[] = {
      {0, 5, kSegText, "ab   "},
      {1, 5, kSegText, "xYz  "},
      {1, 2, kSegText, "xY"},
      {1, 4, kSegTextUpper, "XYZ "},
      {2, 3, kSegText, "   "},
      {3, 6, kSegText, "tail  "},
      {4, 3, kSegText, "   "},
      {30000, 2, kSegText, "  "},
      {0, 2, kSegText | kSegDescending, "\x9e\x9d"},
  };
  // Text 2 is the empty text between two zeros, text 3 the tail that ends at used without a
  // terminator, and texts 4 and 30000 do not exist; each is padded to len with blanks.
  for (const Case& c : cases) {
    Bytes key(16);
    int n = key_build(one_segment(c.pos, c.len, c.kind), record, used, 4, false, 0, key);
    ASSERT_EQ(n, c.len) << c.pos;
    EXPECT_EQ(Bytes(key.begin(), key.begin() + n), bytes(c.key)) << c.pos;
  }
  // A fixed-length record has no variable part: every text is blank.
  Bytes key(8);
  // used = reclen = 4 leaves the variable part empty although the buffer still holds the texts.
  ASSERT_EQ(key_build(one_segment(0, 3, kSegText), record, 4, 4, false, 0, key), 3);
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 3), bytes("   "));
}

TEST(KeyBuild, DuplicateIndexesAppendThePositionAndNullKeysIgnoreIt) {
  KeyDescription d;
  d.seg[0] = {0, 2, kSegPlain};
  d.seg[1] = {4, 1, kSegPlain};
  d.nullflag = 1;
  Bytes key(16);
  Bytes blank = bytes("  x  ");
  // With nullflag 1, the segment bytes (two blanks, then one blank) all equal padchar, so the key
  // is null whether or not a position follows.
  EXPECT_EQ(key_build(d, blank, 5, 5, true, 0x01020304, key), 0);
  EXPECT_EQ(key_build(d, blank, 5, 5, false, 0, key), 0);
  Bytes filled = bytes("A x  ");
  // A, blank, blank, then the position most significant byte first: 3 + 4 = 7 bytes.
  ASSERT_EQ(key_build(d, filled, 5, 5, true, 0x01020304, key), 7);
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 7), (Bytes{'A', ' ', ' ', 1, 2, 3, 4}));
  d.nullflag = 0;
  EXPECT_EQ(key_build(d, blank, 5, 5, false, 0, key), 3);
  d.nullflag = 1;
  d.padchar = 'x';
  // Only bytes 0, 1 and 4 are segment bytes, and all are x, so the a bytes do not matter.
  EXPECT_EQ(key_build(d, bytes("xxaax"), 5, 5, false, 0, key), 0);
}

TEST_F(KeyFatalTest, UnsafeDescriptionsAreRefusedWithoutTouchingMemoryOutsideTheBuffers) {
  Bytes record = bytes("abcdef");
  Bytes key(4);
  // With a 4-byte key buffer: 4 + 3 runs past the 6-byte record, 5 bytes overflow the key, and 4
  // segment bytes leave no room for the position; then come a negative length and flag 0x20.
  EXPECT_EQ(key_build(one_segment(4, 3, kSegPlain), record, 6, 6, false, 0, key), kKeyBuildUnsafe);
  EXPECT_EQ(key_build(one_segment(0, 5, kSegPlain), record, 6, 6, false, 0, key), kKeyBuildUnsafe);
  EXPECT_EQ(key_build(one_segment(0, 4, kSegPlain), record, 6, 6, true, 1, key), kKeyBuildUnsafe);
  EXPECT_EQ(key_build(one_segment(0, -2, kSegPlain), record, 6, 6, false, 0, key), kKeyBuildUnsafe);
  EXPECT_EQ(key_build(one_segment(0, 2, kSegPlain | kSegAltCollate), record, 6, 6, false, 0, key),
            kKeyBuildUnsafe);
  // Empty segments over an empty record into an empty key buffer (found by fuzzing).
  KeyDescription empty;
  for (KeySegment& g : empty.seg) g = {0, 0, kSegPlain};
  // Zero-length segments are skipped before any pointer into the empty spans is formed.
  EXPECT_EQ(key_build(empty, {}, 0, 0, false, 0, {}), 0);
  EXPECT_EQ(key_build(one_segment(0, 0, kSegText), {}, 0, 0, false, 0, {}), 0);
  // A used length beyond the buffer is held to the buffer.
  EXPECT_EQ(key_build(one_segment(0, 4, kSegText), record, 100, 2, false, 0, key), 4);
  EXPECT_EQ(Bytes(key.begin(), key.end()), bytes("cdef"));
  // Kinds outside SegKind end in enginefatal, which throw_fatal turns into Fatal with number 226.
  for (int16_t kind : {6, 7, 10, 15}) {
    try {
      key_build(one_segment(0, 2, kind), record, 6, 6, false, 0, key);
      ADD_FAILURE() << "kind " << kind << " was built";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.number, 226);
    }
  }
}

// Records of a variable-length table: a 16-bit number at 0, a name at 2 (fixed part of 6
// bytes), then the texts of the variable part. The index orders by number, then by the
// first text ignoring case, descending; keys of a duplicate index end with the position.
TEST(KeyBuild, CompositeKeysSortLikeTheirFields) {
  struct Row {
    int16_t number;
    std::string text;
  };
  const std::vector<Row> rows = {{5, "beta"},   {-3, "Zulu"}, {5, "ALPHA"}, {0, ""},
                                 {-3, "apple"}, {5, "Gamma"}, {300, "x"},   {5, "alpha"}};
  KeyDescription d;
  // Key bytes: 2 for the sign-flipped number, 6 for text 0 upper-cased and complemented, and 4 for
  // the position, 12 in all.
  d.seg[0] = {0, 2, kSegInteger};
  d.seg[1] = {0, 6, kSegTextUpper | kSegDescending};
  std::vector<std::pair<Bytes, size_t>> keys;
  for (size_t i = 0; i < rows.size(); ++i) {
    Bytes record = le16(rows[i].number);
    record.insert(record.end(), {'n', 'a', 'm', 'e'});
    record.insert(record.end(), rows[i].text.begin(), rows[i].text.end());
    record.push_back(0);
    Bytes key(12);
    ASSERT_EQ(key_build(d, record, record.size(), 6, true, static_cast<uint32_t>(100 + i), key),
              12);
    keys.emplace_back(key, i);
  }
  // Key type 4 compares unsigned bytes over all 12.
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return key_compare(a.first.data(), b.first.data(), 12, 4) < 0;
  });
  // Numbers ascend: -3 Zulu comes before -3 apple, since names descend; then 0; then for 5 come
  // GAMMA and BETA, then ALPHA and alpha by positions 102 and 107; 300 comes last.
  std::vector<size_t> order;
  for (const auto& k : keys) order.push_back(k.second);
  // Equal upper-cased names keep record order through the appended position.
  EXPECT_EQ(order, (std::vector<size_t>{1, 4, 3, 5, 0, 2, 7, 6}));
}

TEST(KeyCompare, ByteWiseResultsCountTheEqualLeadingBytes) {
  const Bytes abcd = bytes("ABCD"), abxd = bytes("ABXD");
  for (int type : {0, 4, 8, 12, 0x10, 0x1C}) {
    // ABCD against ABXD first differs at index 2, so each byte-wise type gives -(2 + 1) = -3, with
    // or without bit 0x10.
    EXPECT_EQ(key_compare(abcd.data(), abxd.data(), 4, type), -3) << type;
    EXPECT_EQ(key_compare(abxd.data(), abcd.data(), 4, type), 3) << type;
    EXPECT_EQ(key_compare(abcd.data(), abcd.data(), 4, type), 0) << type;
  }
  const Bytes low = {0x7F, 0, 0}, high = {0x80, 0, 0};
  // Bytes compare unsigned: 0x7F sorts before 0x80.
  EXPECT_EQ(key_compare(low.data(), high.data(), 3, 0), -1);
  EXPECT_EQ(key_compare(abcd.data(), abxd.data(), 2, 0), 0);  // only len bytes count
}

TEST(KeyCompare, ReverseTypeGivesTheByteDifferenceFromTheLastByte) {
  const Bytes a = {9, 1, 0x80}, b = {1, 9, 0x80};
  // The last bytes are equal, so the middle bytes decide with their raw difference; the first
  // bytes 9 and 1 are never reached.
  EXPECT_EQ(key_compare(a.data(), b.data(), 3, 1), 1 - 9);
  EXPECT_EQ(key_compare(b.data(), a.data(), 3, 1), 9 - 1);
  EXPECT_EQ(key_compare(a.data(), a.data(), 3, 0x11), 0);
  const Bytes c = {0, 0, 0xFF}, d = {0, 0, 0x01};
  EXPECT_EQ(key_compare(c.data(), d.data(), 3, 1), 0xFE);
}

TEST(KeyCompare, FloatTypesOrderByValueThenByTheRemainingBytes) {
  auto sorted_by = [](const std::vector<Bytes>& keys, int type) {
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      uint16_t len = static_cast<uint16_t>(keys[i].size());
      EXPECT_LT(key_compare(keys[i].data(), keys[i + 1].data(), len, type), 0) << i;
      EXPECT_GT(key_compare(keys[i + 1].data(), keys[i].data(), len, type), 0) << i;
      EXPECT_EQ(key_compare(keys[i].data(), keys[i].data(), len, type), 0) << i;
    }
  };
  std::vector<Bytes> doubles;
  for (double v : {-1e10, -2.0, -1.0, -0.5, 0.0, 1.0, 2.0, 1e10}) doubles.push_back(raw(v));
  sorted_by(doubles, 3);
  std::vector<Bytes> floats;
  for (float v : {-100.0f, -2.0f, -1.0f, 0.0f, 1.0f, 2.5f}) floats.push_back(raw(v));
  sorted_by(floats, 2);
  sorted_by(floats, 0x12);

  // Equal high words: the low words decide, compared as signed numbers.
  Bytes lo_neg = {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0xF0, 0x3F};
  Bytes lo_pos = {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xF0, 0x3F};
  // Both high words are 0x3FF00000; the low word 0x80000000 is negative as a signed number, so it
  // sorts before 0x7FFFFFFF.
  EXPECT_EQ(key_compare(lo_neg.data(), lo_pos.data(), 8, 3), -1);
  // Both negative: the order turns round.
  lo_neg[7] = lo_pos[7] = 0xBF;
  // Setting byte 7 to 0xBF makes both high words negative, which turns the low-word result round.
  EXPECT_EQ(key_compare(lo_neg.data(), lo_pos.data(), 8, 3), 1);

  // Equal values: the bytes after the value give their difference.
  Bytes a = raw(1.0f), b = raw(1.0f);
  a.push_back('A');
  b.push_back('C');
  EXPECT_EQ(key_compare(a.data(), b.data(), 5, 2), 'A' - 'C');
  a = raw(-3.0);
  b = raw(-3.0);
  a.push_back(7);
  b.push_back(2);
  // The ninth byte decides for doubles: 7 - 2 = 5, whatever the sign of the value.
  EXPECT_EQ(key_compare(a.data(), b.data(), 9, 3), 5);
}

TEST_F(KeyFatalTest, UnknownKeyTypesAreFatal) {
  const Bytes a = bytes("AB");
  // 0x20 keeps bit 0x20, and 0x16 is 6 once bit 0x10 is masked; none of these types is listed.
  for (int type : {5, 6, 7, 9, 13, 0x20, 0x16}) {
    EXPECT_FALSE(key_type_known(type)) << type;
    try {
      key_compare(a.data(), a.data(), 2, type);
      ADD_FAILURE() << "type " << type << " compared";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.number, 210);
    }
  }
}

TEST(KeyCompare, AnUnknownKeyTypeEndsThroughTheEngineFatalEndWithStatusTwo) {
  // The child sends its standard output to standard error, where the death test reads it.
  auto fatal_compare = [] {
    dup2(2, 1);
    const uint8_t k[2] = {1, 2};
    // Key type 5 is unknown, so the number is 210.
    key_compare(k, k, 2, 5);
  };
  EXPECT_EXIT(fatal_compare(), ::testing::ExitedWithCode(2), "\nISAM fatal error #210\\.");
}

TEST(InfinityKey, SortsAfterEveryKeyOfItsType) {
  Bytes inf(10);
  infinity_key(inf.data(), 10, 4);
  EXPECT_EQ(inf, Bytes(10, 0xFF));
  Bytes ff(10, 0xFF), other(10, 0xFF);
  other[9] = 0xFE;
  EXPECT_EQ(key_compare(inf.data(), ff.data(), 10, 4), 0);
  EXPECT_GT(key_compare(inf.data(), other.data(), 10, 4), 0);

  Bytes inf2(6);
  // 0x12 is type 2, so byte 3 becomes 0x7E.
  infinity_key(inf2.data(), 6, 0x12);
  EXPECT_EQ(inf2, (Bytes{0xFF, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF}));
  // The value 0x7EFFFFFF (about 1.7e38) is below FLT_MAX: only values above it sort after.
  for (float v : {-FLT_MAX, 0.0f, 1e38f}) {
    Bytes k = raw(v);
    // The 0xFF padding past the value never matters, because the sign or the high word already
    // differs.
    k.resize(6, 0xFF);
    EXPECT_GT(key_compare(inf2.data(), k.data(), 6, 2), 0) << v;
  }

  Bytes inf3(8);
  infinity_key(inf3.data(), 8, 3);
  EXPECT_EQ(inf3, raw(DBL_MAX));
  for (double v : {-DBL_MAX, -1.0, 0.0, 1e300}) {
    Bytes k = raw(v);
    EXPECT_GT(key_compare(inf3.data(), k.data(), 8, 3), 0) << v;
  }
}

TEST(KeyDescription, CheckRefusesWhatCannotBeBuiltSafely) {
  // The index's segments, copied into a description with the end mark after them.
  struct Case {
    const char* name;
    std::vector<KeySegment> segs;
    int16_t ikeylen, ikeytype;
    uint16_t reclen;
    bool safe;
  };
  // Each description ends with default -1 positions after segs. Text kinds pass at position 40
  // against reclen 10 because pos numbers a text, and a description with no segments passes with
  // key length 4.
  const Case cases[] = {
      {"plain", {{0, 4, 0}, {6, 4, 8}}, 8, 0, 10, true},
      {"ends at the record end", {{6, 4, 0}}, 4, 0, 10, true},
      {"text beyond the fixed part", {{40, 20, 4}, {3, 2, 5}}, 22, 4, 10, true},
      {"descending float", {{0, 8, 9 | 0x10}}, 8, 3, 8, true},
      {"key type bit 0x10", {{0, 4, 0}}, 4, 0x1C, 8, true},
      {"serial at the end", {{6, 4, 3}}, 4, 0, 10, true},
      {"no segments, position only", {}, 4, 0, 10, true},
      {"seven segments",
       {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 8}, {4, 1, 9}, {5, 1, 4}, {6, 1, 5}},
       7,
       12,
       10,
       true},
      {"key length 0", {{0, 4, 0}}, 0, 0, 10, false},
      {"negative length", {{0, -4, 0}, {0, 8, 0}}, 4, 0, 10, false},
      {"negative position", {{0, 2, 0}, {-1, 2, 0}}, 4, 0, 10, false},
      {"negative text number", {{-2, 2, 4}}, 2, 0, 10, false},
      {"past the record", {{7, 4, 0}}, 4, 0, 10, false},
      {"reverse past the record", {{0, 11, 1}}, 11, 1, 10, false},
      {"type 2 short", {{0, 3, 0}}, 3, 2, 10, false},
      {"type 3 short", {{0, 7, 0}}, 7, 3, 10, false},
      {"serial read past the record", {{8, 2, 3}}, 2, 0, 10, false},
      {"alternate collating", {{0, 2, 0x20}}, 2, 0, 10, false},
      {"unknown kind 6", {{0, 2, 6}}, 2, 0, 10, false},
      {"unknown kind 15", {{0, 2, 15}}, 2, 0, 10, false},
      {"unknown key type", {{0, 2, 0}}, 2, 5, 10, false},
  };
  for (const Case& c : cases) {
    KeyDescription d;
    for (size_t i = 0; i < c.segs.size(); ++i) d.seg[i] = c.segs[i];
    KeyDescCheck check =
        check_key_description(d, static_cast<int>(c.segs.size()), c.ikeylen, c.ikeytype, c.reclen);
    if (c.safe) {
      EXPECT_EQ(check.status, 0) << c.name << ": " << check.reason;
      EXPECT_EQ(check.reason, "") << c.name;
    } else {
      EXPECT_EQ(check.status, kKeyDescUnsafe) << c.name;
      EXPECT_NE(check.reason, "") << c.name;
    }
  }
  KeyDescription d;
  d.seg[0] = {0, 2, 0};
  d.seg[1] = {9, 4, 0};
  // Segment 1 ends at 9 + 4 = 13, past reclen 10, and the reason names segment 1.
  EXPECT_EQ(check_key_description(d, 2, 6, 0, 10).reason, "segmen 1 melewati panjang rekord");
  EXPECT_EQ(check_key_description(d, 8, 6, 0, 10).status, kKeyDescUnsafe);
  EXPECT_EQ(check_key_description(d, -1, 6, 0, 10).status, kKeyDescUnsafe);
  // The list must end after the index's own segments, or the build would take more.
  EXPECT_EQ(check_key_description(d, 1, 2, 0, 10).reason, "tidak ada tanda akhir sesudah segmen 0");
  // With the end mark at segment 1, the one segment passes.
  d.seg[1].pos = -1;
  EXPECT_EQ(check_key_description(d, 1, 2, 0, 10).status, 0);
}

TEST(SerialField, OffsetOfTheLastSerialSegmentAndItsValue) {
  KeyDescription d;
  EXPECT_EQ(serial_field_offset(d), 0);
  d.seg[0] = {2, 4, kSegSerial};
  d.seg[1] = {0, 2, kSegPlain};
  d.seg[2] = {6, 4, kSegSerial | kSegDescending};
  // The last serial segment sits at 6, giving 7; kSegKindMask strips the descending flag.
  EXPECT_EQ(serial_field_offset(d), 7);
  const Bytes record = {0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(read_serial(record, 7), 0x12345678u);
  // Offset 8 would read bytes 7 to 10 of a 10-byte record.
  EXPECT_EQ(read_serial(record, 8), std::nullopt);
  EXPECT_EQ(read_serial(record, 0), std::nullopt);
}

}  // namespace
