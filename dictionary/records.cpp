/*
 * Converts the dictionary records to and from their little-endian byte images and handles the raw
 * blocks around them. Each decoder reads fixed offsets into an image struct, which keeps text
 * references as 32-bit offsets beside the record. The IFIL, IIDX and DODA encoders zero-fill the
 * image first, so padding and reserved bytes come out zero. Names travel through text blocks:
 * TextBlockWriter appends NUL-terminated strings and returns their offsets, and TextBlock resolves
 * offsets when reading. allocate_block and read_block prepare and fill the blocks that pst_load
 * reads.
 */
#include "dictionary/records.h"

#include <cstring>
#include <new>

#include "engine/codec.h"

namespace {

// Stores the two's-complement bits of the value, so -2 is written as FE FF.
void put16s(uint8_t* p, int16_t v) {
  put16(p, static_cast<uint16_t>(v));
}

}  // namespace

// The text offsets stay in the image for the caller to check against the text block. datfilno is
// taken as it is held in the file, and pst_load then overwrites it.
IfilImage decode_ifil(const uint8_t* p) {
  IfilImage im;
  im.tblname = get32(p + kIfTblname);
  im.rec.datfilno = get16s(p + kIfDatfilno);
  im.rec.reclen = get16(p + kIfReclen);
  im.rec.datextsiz = get16(p + kIfDatextsiz);
  im.rec.datmode = get16s(p + kIfDatmode);
  im.rec.noofidx = get16s(p + kIfNoofidx);
  im.rec.idxextsiz = get16(p + kIfIdxextsiz);
  im.rec.idxmode = get16s(p + kIfIdxmode);
  im.firstfld = get32(p + kIfFirstfld);
  im.lastfld = get32(p + kIfLastfld);
  im.rec.tfilno = get16s(p + kIfTfilno);
  im.rec.pnoofdoda = get16s(p + kIfPnoofdoda);
  return im;
}

IidxImage decode_iidx(const uint8_t* p) {
  IidxImage im;
  im.rec.ikeylen = get16s(p + kIxKeylen);
  im.rec.ikeytype = get16s(p + kIxKeytype);
  im.rec.iallowdup = get16s(p + kIxAllowdup);
  im.rec.inullflag = get16s(p + kIxNullflag);
  im.rec.ipadchar = get16(p + kIxPadchar);
  im.rec.inoofseg = get16s(p + kIxNoofseg);
  im.pseg = get32(p + kIxPseg);
  im.iname = get32(p + kIxIname);
  return im;
}

ISEG decode_iseg(const uint8_t* p) {
  return {get16s(p + kSgPos), get16s(p + kSgLen), get16s(p + kSgKind)};
}

DodaImage decode_doda(const uint8_t* p) {
  DodaImage im;
  im.fsymb = get32(p + kDoFsymb);
  im.rec.fbufaddr = get32(p + kDoFbufaddr);
  im.rec.fdtype = get16(p + kDoFdtype);
  im.rec.fsize = get16(p + kDoFsize);
  im.rec.foffset = get16(p + kDoFoffset);
  im.rec.ffieldno = get16s(p + kDoFfieldno);
  return im;
}

void encode_ifil(uint8_t* p, const IFIL& rec, uint32_t tblname, uint32_t firstfld,
                 uint32_t lastfld) {
  std::memset(p, 0, kIfilSize);
  put32(p + kIfTblname, tblname);
  put16s(p + kIfDatfilno, rec.datfilno);
  put16(p + kIfReclen, rec.reclen);
  put16(p + kIfDatextsiz, rec.datextsiz);
  put16s(p + kIfDatmode, rec.datmode);
  put16s(p + kIfNoofidx, rec.noofidx);
  put16(p + kIfIdxextsiz, rec.idxextsiz);
  put16s(p + kIfIdxmode, rec.idxmode);
  put32(p + kIfFirstfld, firstfld);
  put32(p + kIfLastfld, lastfld);
  put16s(p + kIfTfilno, rec.tfilno);
  put16s(p + kIfPnoofdoda, rec.pnoofdoda);
}

void encode_iidx(uint8_t* p, const IIDX& rec, uint32_t pseg, uint32_t iname) {
  std::memset(p, 0, kIidxSize);
  put16s(p + kIxKeylen, rec.ikeylen);
  put16s(p + kIxKeytype, rec.ikeytype);
  put16s(p + kIxAllowdup, rec.iallowdup);
  put16s(p + kIxNullflag, rec.inullflag);
  put16(p + kIxPadchar, rec.ipadchar);
  put16s(p + kIxNoofseg, rec.inoofseg);
  put32(p + kIxPseg, pseg);
  put32(p + kIxIname, iname);
}

void encode_iseg(uint8_t* p, const ISEG& rec) {
  put16s(p + kSgPos, rec.segpos);
  put16s(p + kSgLen, rec.seglen);
  put16s(p + kSgKind, rec.segkind);
}

void encode_doda(uint8_t* p, const DODA& rec, uint32_t fsymb) {
  std::memset(p, 0, kDodaSize);
  put32(p + kDoFsymb, fsymb);
  put32(p + kDoFbufaddr, rec.fbufaddr);
  put16(p + kDoFdtype, rec.fdtype);
  put16(p + kDoFsize, rec.fsize);
  put16(p + kDoFoffset, rec.foffset);
  put16s(p + kDoFfieldno, rec.ffieldno);
}

uint32_t TextBlockWriter::add(const std::string& text) {
  // The offset is the block's size before the append. Adding "cus" and then "cusa" to an empty
  // block returns 0 and then 4.
  uint32_t offset = static_cast<uint32_t>(bytes_.size());
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return offset;
}

// size_ records the block's length before the extra zero. That zero lets at() build a string from
// any offset up to the last byte, even when the file's text has no final NUL.
TextBlock::TextBlock(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {
  bytes_.push_back(0);
}

std::string TextBlock::at(uint32_t offset) const {
  // An offset that holds refuses gives an empty string instead of a read past the block.
  if (!holds(offset)) return {};
  return std::string(reinterpret_cast<const char*>(bytes_.data() + offset));
}

bool allocate_block(std::vector<uint8_t>& block, size_t count) {
  try {
    // assign zero-fills the block, and read_block relies on this: bytes a short file does not
    // supply stay zero.
    block.assign(count, 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void read_block(FILE* f, std::vector<uint8_t>& block) {
  // An empty block returns early, so fread is never called for a zero-size block.
  if (block.empty()) return;
  // A short read is no error here: the bytes not read keep their value.
  [[maybe_unused]] const size_t got = std::fread(block.data(), 1, block.size(), f);
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // An empty image writes nothing and counts as success. The result is also a failure when fclose
  // reports an error, since buffered bytes are flushed at that point.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
