/*
 * Builds index keys from records and orders them. check_key_description vets a description once,
 * and key_build then turns each record into key bytes segment by segment. It converts integer and
 * float segments so that unsigned byte order follows numeric order. key_compare orders two keys by
 * key type, and infinity_key gives the key after all others. serial_field_offset and read_serial
 * locate and read a 4-byte serial number. Nothing here keeps state, and an unknown segment kind or
 * key type is a fatal engine error.
 */
#include "engine/keys.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/codec.h"
#include "engine/instance.h"

namespace {

bool known_kind(int16_t kind) {
  switch (kind & kSegKindMask) {
    case kSegPlain:
    case kSegReverse:
    case kSegUpper:
    case kSegSerial:
    case kSegText:
    case kSegTextUpper:
    case kSegInteger:
    case kSegFloat:
      return true;
    default:
      return false;
  }
}

bool is_text_kind(int16_t kind) {
  int16_t k = kind & kSegKindMask;
  return k == kSegText || k == kSegTextUpper;
}

uint8_t upper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c;
}

std::string segment_reason(int s, const char* what) {
  return "segmen " + std::to_string(s) + " " + what;
}

// The bytes of text number n of the variable part, up to its terminator or the end of the
// part; an empty span when the part holds fewer texts.
std::span<const uint8_t> variable_text(std::span<const uint8_t> part, int n) {
  if (part.empty()) return {};
  size_t at = 0;
  // Skips n terminated texts, and a missing terminator means the part holds fewer texts; in the
  // part ab, zero, xYz, zero, text 1 starts at offset 3.
  for (int i = 0; i < n; ++i) {
    const void* zero = std::memchr(part.data() + at, 0, part.size() - at);
    if (zero == nullptr) return {};
    at = static_cast<size_t>(static_cast<const uint8_t*>(zero) - part.data()) + 1;
  }
  std::span<const uint8_t> rest = part.subspan(at);
  const void* zero = std::memchr(rest.data(), 0, rest.size());
  size_t len = zero == nullptr
                   ? rest.size()
                   : static_cast<size_t>(static_cast<const uint8_t*>(zero) - rest.data());
  return rest.first(len);
}

// Type 2 and 3 keys: the leading floating value as a high and a low signed word.
struct FloatWords {
  int32_t hi;
  int32_t lo;
};

// Type 2: the high word is the first 4 bytes and the low word is 0. Type 3: the high word is bytes
// 4 to 7, which hold the sign of a double stored least significant byte first, and the low word is
// bytes 0 to 3.
FloatWords float_words(const uint8_t* k, uint16_t len, int t) {
  uint8_t lead[8] = {};  // a key shorter than its value reads as zero bytes
  std::memcpy(lead, k, len < 8 ? len : 8);
  if (t == 2) return {get32s(lead), 0};
  return {get32s(lead + 4), get32s(lead)};
}

int compare_float(const uint8_t* a, const uint8_t* b, uint16_t len, int t) {
  FloatWords x = float_words(a, len, t);
  FloatWords y = float_words(b, len, t);
  // A set sign bit sorts first, so -0.0 sorts before 0.0; when both are set, the bits are cleared
  // and s turns the result round, so -2.0 sorts before -1.0.
  if (x.hi < 0 && y.hi >= 0) return -1;
  if (y.hi < 0 && x.hi >= 0) return 1;
  int s = 1;
  if (x.hi < 0 && y.hi < 0) {
    s = -1;
    x.hi &= 0x7FFFFFFF;
    y.hi &= 0x7FFFFFFF;
  }
  if (x.hi != y.hi) return x.hi > y.hi ? s : -s;
  if (x.lo != y.lo) return x.lo > y.lo ? s : -s;
  for (uint16_t i = t == 2 ? 4 : 8; i < len; ++i) {
    if (a[i] != b[i]) return a[i] - b[i];
  }
  return 0;
}

}  // namespace

bool key_type_known(int keytype) {
  switch (keytype & ~0x10) {
    case 0:
    case 4:
    case 8:
    case 12:
    case 1:
    case 2:
    case 3:
      return true;
    default:
      return false;
  }
}

KeyDescCheck check_key_description(const KeyDescription& desc, int nsegs, int16_t ikeylen,
                                   int16_t ikeytype, uint16_t reclen) {
  auto refuse = [](std::string reason) { return KeyDescCheck{kKeyDescUnsafe, std::move(reason)}; };
  if (nsegs < 0 || nsegs > kMaxKeySegments) {
    return refuse("jumlah segmen " + std::to_string(nsegs) + " di luar 0 sampai 7");
  }
  // key_build reads segments until it meets a negative position, so without this end mark it would
  // take more than nsegs segments.
  if (nsegs < kMaxKeySegments && desc.seg[nsegs].pos >= 0) {
    return refuse("tidak ada tanda akhir sesudah segmen " + std::to_string(nsegs - 1));
  }
  if (ikeylen < 1) return refuse("panjang kunci " + std::to_string(ikeylen) + ", paling kecil 1");
  if (!key_type_known(ikeytype))
    return refuse("tipe kunci " + std::to_string(ikeytype) + " tidak dikenal");
  int t = ikeytype & ~0x10;
  if (t == 2 && ikeylen < 4) return refuse("tipe kunci 2 perlu paling sedikit 4 byte kunci");
  if (t == 3 && ikeylen < 8) return refuse("tipe kunci 3 perlu paling sedikit 8 byte kunci");
  for (int s = 0; s < nsegs; ++s) {
    const KeySegment& g = desc.seg[s];
    // A negative position would end the list early and leave the key short.
    if (g.pos < 0) return refuse(segment_reason(s, "posisinya negatif"));
    if (g.len < 0) return refuse(segment_reason(s, "panjangnya negatif"));
    if (!known_kind(g.kind)) {
      return refuse(segment_reason(s, "punya jenis ") + std::to_string(g.kind) +
                    " yang tidak dikenal");
    }
    if (g.kind & kSegAltCollate) {
      return refuse(segment_reason(s, "meminta urutan kolasi alternatif"));
    }
    if (!is_text_kind(g.kind) && g.pos + g.len > reclen) {
      return refuse(segment_reason(s, "melewati panjang rekord"));
    }
    // read_serial takes 4 bytes at the position whatever the segment length: pos 8 with length 2
    // passes the check above for reclen 10 but fails here.
    if ((g.kind & kSegKindMask) == kSegSerial && g.pos + 4 > reclen) {
      return refuse(segment_reason(s, "memuat nomor seri yang berakhir sesudah akhir rekord"));
    }
  }
  return {};
}

// The last serial segment wins, and the +1 lets 0 mean none even for a serial field at position 0.
uint16_t serial_field_offset(const KeyDescription& desc) {
  uint16_t offset = 0;
  for (const KeySegment& g : desc.seg) {
    if (g.pos < 0) break;
    if ((g.kind & kSegKindMask) == kSegSerial) offset = static_cast<uint16_t>(g.pos + 1);
  }
  return offset;
}

std::optional<uint32_t> read_serial(std::span<const uint8_t> record, uint16_t offset) {
  // Offset 7 reads bytes 6 to 9, most significant first: 12 34 56 78 gives 0x12345678.
  if (offset == 0 || size_t{offset} - 1 + 4 > record.size()) return std::nullopt;
  const uint8_t* p = record.data() + offset - 1;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int key_build(const KeyDescription& desc, std::span<const uint8_t> record, size_t used,
              uint16_t reclen, bool dupflag, uint32_t pos, std::span<uint8_t> key) {
  if (used > record.size()) used = record.size();
  std::span<const uint8_t> variable =
      used > reclen ? record.subspan(reclen, used - reclen) : std::span<const uint8_t>{};
  size_t total = 0;
  for (const KeySegment& g : desc.seg) {
    if (g.pos < 0) break;
    if (!known_kind(g.kind)) enginefatal(226);
    if (g.len < 0 || (g.kind & kSegAltCollate)) return kKeyBuildUnsafe;
    size_t len = static_cast<size_t>(g.len);
    if (total + len > key.size()) return kKeyBuildUnsafe;
    if (len == 0) continue;  // an empty segment adds nothing (and may sit on empty buffers)
    uint8_t* out = key.data() + total;
    int16_t kind = g.kind & kSegKindMask;
    bool complement = (g.kind & kSegDescending) != 0;
    if (kind == kSegText || kind == kSegTextUpper) {
      std::span<const uint8_t> text = variable_text(variable, g.pos);
      size_t n = text.size() < len ? text.size() : len;
      for (size_t i = 0; i < n; ++i) out[i] = kind == kSegTextUpper ? upper(text[i]) : text[i];
      std::memset(out + n, ' ', len - n);
    } else {
      // Bounded by the buffer, not by reclen, so a fixed-position segment may read into the
      // variable part.
      if (static_cast<size_t>(g.pos) + len > record.size()) return kKeyBuildUnsafe;
      const uint8_t* in = record.data() + g.pos;
      switch (kind) {
        case kSegReverse:
        case kSegInteger:
        case kSegFloat:
          for (size_t i = 0; i < len; ++i) out[i] = in[len - 1 - i];
          break;
        case kSegUpper:
          for (size_t i = 0; i < len; ++i) out[i] = upper(in[i]);
          break;
        default:  // plain and serial-number segments
          std::memcpy(out, in, len);
          break;
      }
      // Reversal puts the most significant byte first, and flipping its top bit makes signed order
      // into byte order: int16 -1 (FF FF) gives 7F FF, and 0 gives 80 00.
      if (kind == kSegInteger) out[0] ^= 0x80;
      // 1.0f, stored 00 00 80 3F, reverses to 3F 80 00 00 and becomes BF 80 00 00; -1.0f reverses
      // to BF 80 00 00 and is complemented to 40 7F FF FF.
      if (kind == kSegFloat) {
        // A positive value gets its sign bit; a negative one is complemented whole, so
        // that larger magnitudes sort first.
        if (out[0] & 0x80) {
          complement = !complement;
        } else {
          out[0] |= 0x80;
        }
      }
    }
    // A descending negative float flips complement twice, so its reversed bytes stay as they are.
    if (complement) {
      for (size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    }
    total += len;
  }
  size_t length = total;
  // The position follows most significant byte first, so equal segment bytes order by position;
  // length counts it, but total does not.
  if (dupflag) {
    if (total + kRecordPositionBytes > key.size()) return kKeyBuildUnsafe;
    uint8_t* p = key.data() + total;
    p[0] = static_cast<uint8_t>(pos >> 24);
    p[1] = static_cast<uint8_t>(pos >> 16);
    p[2] = static_cast<uint8_t>(pos >> 8);
    p[3] = static_cast<uint8_t>(pos);
    length += kRecordPositionBytes;
  }
  // The pad test sees the converted bytes, after upper-casing and complementing, and never the
  // position; with no segment bytes at all, the key is null.
  if (desc.nullflag == 1) {
    bool all_pad = true;
    for (size_t i = 0; i < total && all_pad; ++i) all_pad = key[i] == desc.padchar;
    if (all_pad) return 0;
  }
  return static_cast<int>(length);
}

int key_compare(const uint8_t* a, const uint8_t* b, uint16_t len, int keytype) {
  int t = keytype & ~0x10;
  switch (t) {
    case 0:
    case 4:
    case 8:
    case 12:
      return key_compare_bytes(a, b, len);
    case 1:
      // Compares from the last byte backward and returns the raw byte difference, which does not
      // count equal bytes: 9 1 80 against 1 9 80 gives -8.
      for (int j = len - 1; j >= 0; --j) {
        if (a[j] != b[j]) return a[j] - b[j];
      }
      return 0;
    case 2:
    case 3:
      return compare_float(a, b, len, t);
    default:
      enginefatal(210);
  }
}

void infinity_key(uint8_t* key, uint16_t len, int keytype) {
  // All 0xFF sorts last for the byte-wise types and for type 1.
  std::memset(key, 0xFF, len);
  int t = keytype & ~0x10;
  // Setting byte 3 to 0x7E keeps the high word 0x7EFFFFFF positive; with all 0xFF it would be
  // negative and would sort first.
  if (t == 2 && len > 3) key[3] = 0x7E;
  // Bytes 6 and 7 turn the first 8 bytes into the bit pattern of DBL_MAX.
  if (t == 3 && len > 7) {
    key[6] = 0xEF;
    key[7] = 0x7F;
  }
}
