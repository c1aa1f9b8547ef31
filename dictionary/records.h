// The dictionary records IFIL, IIDX, ISEG and DODA in memory, and their on-disk images.
// On disk a text field is a byte offset into a text block of the same file; in memory it is
// the text itself. Every image field goes through the little-endian codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One key segment of an index.
struct ISEG {
  int16_t segpos = 0;   // byte offset in the record (text number for the variable-part kinds)
  int16_t seglen = 0;   // length in bytes
  int16_t segkind = 0;  // conversion in the low four bits, flags 0x10 and 0x20
  bool operator==(const ISEG&) const = default;
};

// One index of a table.
struct IIDX {
  int16_t ikeylen = 0;     // key length, including the record position of a duplicate index
  int16_t ikeytype = 0;    // key type handed to the engine
  int16_t iallowdup = 0;   // 1: duplicates allowed, every key ends with the record position
  int16_t inullflag = 0;   // 1: a record whose key bytes all equal the pad character gets none
  uint16_t ipadchar = 0;   // pad character in the low byte
  int16_t inoofseg = 0;    // number of segments as stored
  std::vector<ISEG> pseg;  // the index's segments (inoofseg of them once loaded)
  std::string iname;       // shown while the index is rebuilt
  bool operator==(const IIDX&) const = default;
};

// One field of a table.
struct DODA {
  std::string fsymb;      // field name
  uint32_t fbufaddr = 0;  // position in a record buffer, 0 when not given
  uint16_t fdtype = 0;    // data type code, 1 to 13
  uint16_t fsize = 0;     // size in bytes
  uint16_t foffset = 0;   // offset in the record, computed when a table's own list is loaded
  int16_t ffieldno = 0;   // field number, unused by the repair
  bool operator==(const DODA&) const = default;
};

// One table of the catalog.
struct IFIL {
  std::string tblname;   // the data file is <tblname>.dat, the index file <tblname>.idx
  int16_t datfilno = 0;  // data file number, given out by the dictionary loader
  uint16_t reclen = 0;
  uint16_t datextsiz = 0;
  int16_t datmode = 0;
  int16_t noofidx = 0;  // 0: the table has no index file
  uint16_t idxextsiz = 0;
  int16_t idxmode = 0;
  std::vector<IIDX> pidx;  // index definitions, empty until the table's structure is loaded
  std::string firstfld;
  std::string lastfld;
  int16_t tfilno = -1;      // file number of the open set, -1 while it is closed
  std::vector<DODA> pdoda;  // the table's own fields, empty until its structure is loaded
  int16_t pnoofdoda = 0;    // number of entries of pdoda; -1 or 0 means not loaded
  bool operator==(const IFIL&) const = default;
};

// The largest count or text length that a file header can give.
inline constexpr size_t kMaxStoredCount = 32767;

// The record images. Offsets are byte offsets, fields little-endian; a text field is a 32-bit
// offset into its file's text block.
// IFIL image, 52 bytes. The stored pidx and pdoda have no meaning; offsets 18, 34, 36, 38, 44,
// 46 and 50 are reserved or padding.
inline constexpr size_t kIfilSize = 52;
inline constexpr size_t kIfTblname = 0;     // text
inline constexpr size_t kIfDatfilno = 4;    // signed 16
inline constexpr size_t kIfReclen = 6;      // unsigned 16
inline constexpr size_t kIfDatextsiz = 8;   // unsigned 16
inline constexpr size_t kIfDatmode = 10;    // signed 16
inline constexpr size_t kIfNoofidx = 12;    // signed 16
inline constexpr size_t kIfIdxextsiz = 14;  // unsigned 16
inline constexpr size_t kIfIdxmode = 16;    // signed 16
inline constexpr size_t kIfPidx = 20;       // 32 bits, no meaning
inline constexpr size_t kIfFirstfld = 24;   // text
inline constexpr size_t kIfLastfld = 28;    // text
inline constexpr size_t kIfTfilno = 32;     // signed 16
inline constexpr size_t kIfPdoda = 40;      // 32 bits, no meaning
inline constexpr size_t kIfPnoofdoda = 48;  // signed 16

// IIDX image, 20 bytes.
inline constexpr size_t kIidxSize = 20;
inline constexpr size_t kIxKeylen = 0;    // signed 16
inline constexpr size_t kIxKeytype = 2;   // signed 16
inline constexpr size_t kIxAllowdup = 4;  // signed 16
inline constexpr size_t kIxNullflag = 6;  // signed 16
inline constexpr size_t kIxPadchar = 8;   // unsigned 16
inline constexpr size_t kIxNoofseg = 10;  // signed 16
inline constexpr size_t kIxPseg = 12;     // unsigned 32, element number of the first segment
inline constexpr size_t kIxIname = 16;    // text

// ISEG image, 6 bytes.
inline constexpr size_t kIsegSize = 6;
inline constexpr size_t kSgPos = 0;   // signed 16
inline constexpr size_t kSgLen = 2;   // signed 16
inline constexpr size_t kSgKind = 4;  // signed 16

// DODA image, 24 bytes; offsets 12 to 17 are reserved, 22 is padding.
inline constexpr size_t kDodaSize = 24;
inline constexpr size_t kDoFsymb = 0;      // text
inline constexpr size_t kDoFbufaddr = 4;   // unsigned 32
inline constexpr size_t kDoFdtype = 8;     // unsigned 16
inline constexpr size_t kDoFsize = 10;     // unsigned 16
inline constexpr size_t kDoFoffset = 18;   // unsigned 16
inline constexpr size_t kDoFfieldno = 20;  // signed 16

// A record image with its text fields as stored: offsets into the text block, and for an
// index the element number of its first segment.
struct IfilImage {
  IFIL rec;  // text fields and pidx/pdoda unused
  uint32_t tblname = 0, firstfld = 0, lastfld = 0;
};
struct IidxImage {
  IIDX rec;  // pseg and iname unused
  uint32_t pseg = 0, iname = 0;
};
struct DodaImage {
  DODA rec;  // fsymb unused
  uint32_t fsymb = 0;
};

IfilImage decode_ifil(const uint8_t* p);
IidxImage decode_iidx(const uint8_t* p);
ISEG decode_iseg(const uint8_t* p);
DodaImage decode_doda(const uint8_t* p);

// Writes the image into p (the record's size); reserved and padding bytes become zero.
void encode_ifil(uint8_t* p, const IFIL& rec, uint32_t tblname, uint32_t firstfld,
                 uint32_t lastfld);
void encode_iidx(uint8_t* p, const IIDX& rec, uint32_t pseg, uint32_t iname);
void encode_iseg(uint8_t* p, const ISEG& rec);
void encode_doda(uint8_t* p, const DODA& rec, uint32_t fsymb);

// A text block being written: zero-terminated strings one after another.
class TextBlockWriter {
 public:
  // Appends the text and its terminator; returns its offset in the block.
  uint32_t add(const std::string& text);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A text block being read, with the terminating zero that ends a last unterminated text.
class TextBlock {
 public:
  explicit TextBlock(std::vector<uint8_t> bytes);  // the block's bytes as stored
  size_t size() const { return size_; }
  // Whether the offset points inside the block.
  bool holds(uint32_t offset) const { return offset < size_; }
  // The text at an offset that the block holds.
  std::string at(uint32_t offset) const;

 private:
  std::vector<uint8_t> bytes_;
  size_t size_;
};

// Makes block count zero bytes; false when memory runs out.
bool allocate_block(std::vector<uint8_t>& block, size_t count);

// Reads the stream into the whole block; a short file leaves the unread bytes as they were.
void read_block(FILE* f, std::vector<uint8_t>& block);

// Writes the bytes to a new file at path; false when it cannot be written completely.
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
