// Key descriptions, key building from a record, key comparison by key type, the infinity key.
// Pure functions: every input is passed in, nothing here reads the engine's file table.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

inline constexpr int kMaxKeySegments = 7;
inline constexpr size_t kRecordPositionBytes = 4;  // appended to every key of a duplicate index

// Segment kind: the low four bits select the conversion, the rest are flags.
inline constexpr int16_t kSegKindMask = 0x0F;
inline constexpr int16_t kSegDescending = 0x10;  // complement the segment's bytes
inline constexpr int16_t kSegAltCollate = 0x20;  // translation table: none exists, so refused
enum SegKind : int16_t {
  kSegPlain = 0,
  kSegReverse = 1,
  kSegUpper = 2,
  kSegSerial = 3,
  kSegText = 4,
  kSegTextUpper = 5,
  kSegInteger = 8,
  kSegFloat = 9,
};

// One key segment: record position (a text number for kinds 4 and 5), length, kind.
struct KeySegment {
  int16_t pos = -1;
  int16_t len = 0;
  int16_t kind = 0;
};

// How one index builds its keys. A list of fewer than 7 segments ends with a position of -1.
struct KeyDescription {
  KeySegment seg[kMaxKeySegments];
  uint8_t padchar = ' ';
  int16_t nullflag = 0;  // 1: a key whose segment bytes all equal padchar is null
};

// Status of a key description that cannot be built safely (SETMEMBER's refusal).
inline constexpr int16_t kKeyDescUnsafe = 116;

// Outcome of a key-description check: status 0 and an empty reason when it is safe.
struct KeyDescCheck {
  int16_t status = 0;
  std::string reason;
};

// Checks a key description before any key is built from it: nsegs is the index's number of
// segments (the list must end with position -1 after them), ikeylen its key length (record
// position included), ikeytype its key type, reclen the data file's fixed record length.
// Refuses what would read outside the record or build fewer bytes than the segments
// declare, flag 0x20, and unknown key types and segment kinds.
KeyDescCheck check_key_description(const KeyDescription& desc, int nsegs, int16_t ikeylen,
                                   int16_t ikeytype, uint16_t reclen);

// 1 + the position of the description's last serial-number segment, 0 when it has none.
uint16_t serial_field_offset(const KeyDescription& desc);

// Reads the serial number stored most significant byte first at offset - 1 of the record;
// nullopt when offset is 0 or the 4 bytes are not inside the record.
std::optional<uint32_t> read_serial(std::span<const uint8_t> record, uint16_t offset);

// Key build refusal: the description reaches outside the record or the key buffer, or
// uses flag 0x20. A description that check_key_description accepts never gets it.
inline constexpr int kKeyBuildUnsafe = -1;

// Builds the key of a record into key. record is the record buffer, used the number of its
// bytes that hold the record (the variable part of kinds 4 and 5 runs from reclen to used),
// reclen the data file's fixed record length, dupflag the member's duplicate flag, pos the
// record position appended when dupflag is set. Returns the key length, 0 for a null key,
// or kKeyBuildUnsafe. An unknown segment kind is a fatal engine error (226).
int key_build(const KeyDescription& desc, std::span<const uint8_t> record, size_t used,
              uint16_t reclen, bool dupflag, uint32_t pos, std::span<uint8_t> key);

// Whether the key type (bit 0x10 ignored) names a comparison: 0, 4, 8, 12, 1, 2 or 3.
bool key_type_known(int keytype);

// Compares two keys of len bytes by key type: negative when a sorts first, 0 when equal,
// positive when a sorts after. For the byte-wise types the size of a nonzero result minus 1
// is the number of equal leading bytes. An unknown key type is a fatal engine error (210).
int key_compare(const uint8_t* a, const uint8_t* b, uint16_t len, int keytype);

// Whether the key type (bit 0x10 ignored) compares keys as unsigned bytes: 0, 4, 8 or 12.
inline bool key_type_byte_ordered(int keytype) {
  const int t = keytype & ~0x10;
  return t == 0 || t == 4 || t == 8 || t == 12;
}

// key_compare for the byte-ordered key types, for the callers that compare in a tight loop.
inline int key_compare_bytes(const uint8_t* a, const uint8_t* b, uint16_t len) {
  int j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the lowest differing byte of a word is the first in memory.
    for (; j + 8 <= len; j += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + j, 8);
      std::memcpy(&y, b + j, 8);
      if (x != y) {
        j += std::countr_zero(x ^ y) / 8;
        return a[j] > b[j] ? j + 1 : -(j + 1);
      }
    }
  }
  for (; j < len; ++j) {
    if (a[j] != b[j]) return a[j] > b[j] ? j + 1 : -(j + 1);
  }
  return 0;
}

// Fills len bytes with the key that sorts after every key of the key type.
void infinity_key(uint8_t* key, uint16_t len, int keytype);
