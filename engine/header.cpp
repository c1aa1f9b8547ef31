/*
 * Converts the 64-byte file header between its on-disk bytes and FileHeader. decode_header reads
 * each field at its kHdr offset with the codec's 16- and 32-bit readers, signed or unsigned to
 * match the field, and encode_header writes the same fields back in the same order with put16 and
 * put32. The fields and the two reserved runs together cover bytes 0 to 63 with no gap or overlap.
 * Every caller must therefore pass a buffer of at least kHeaderSize bytes.
 */
#include "engine/header.h"

#include <cstring>

#include "engine/codec.h"

// Single-byte flags are read directly, and the reserved runs are copied with memcpy, so their
// content is kept whatever it holds.
void decode_header(const uint8_t* p, FileHeader& h) {
  h.version = get16s(p + kHdrVersion);
  h.node_size = get16(p + kHdrNodeSize);
  h.record_length = get16(p + kHdrRecordLength);
  h.extension_size = get16(p + kHdrExtensionSize);
  h.file_mode = get16s(p + kHdrFileMode);
  h.file_type = get16s(p + kHdrFileType);
  std::memcpy(h.reserved12, p + kHdrReserved12, sizeof h.reserved12);
  h.update_flag = p[kHdrUpdateFlag];
  h.key_type = p[kHdrKeyType];
  h.duplicate_flag = p[kHdrDuplicateFlag];
  h.reserved19 = p[kHdrReserved19];
  h.active_count = get32s(p + kHdrActiveCount);
  h.deleted_head = get32(p + kHdrDeletedHead);
  h.logical_end = get32s(p + kHdrLogicalEnd);
  h.physical_end = get32s(p + kHdrPhysicalEnd);
  h.serial_number = get32(p + kHdrSerialNumber);
  h.root = get32(p + kHdrRoot);
  std::memcpy(h.reserved44, p + kHdrReserved44, sizeof h.reserved44);
  h.key_bytes_per_leaf = get16s(p + kHdrKeyBytesPerLeaf);
  h.bytes_per_node = get16(p + kHdrBytesPerNode);
  h.keys_per_leaf = get16s(p + kHdrKeysPerLeaf);
  h.keys_per_nonleaf = get16s(p + kHdrKeysPerNonLeaf);
  h.key_length = get16s(p + kHdrKeyLength);
  h.member_count = get16s(p + kHdrMemberCount);
  h.member_number = get16s(p + kHdrMemberNumber);
}

void encode_header(const FileHeader& h, uint8_t* p) {
  // Signed fields go through static_cast to the unsigned width, which keeps their two's-complement
  // bits, so a field holding -1 is stored as all-ones bytes.
  put16(p + kHdrVersion, static_cast<uint16_t>(h.version));
  put16(p + kHdrNodeSize, h.node_size);
  put16(p + kHdrRecordLength, h.record_length);
  put16(p + kHdrExtensionSize, h.extension_size);
  put16(p + kHdrFileMode, static_cast<uint16_t>(h.file_mode));
  put16(p + kHdrFileType, static_cast<uint16_t>(h.file_type));
  std::memcpy(p + kHdrReserved12, h.reserved12, sizeof h.reserved12);
  p[kHdrUpdateFlag] = h.update_flag;
  p[kHdrKeyType] = h.key_type;
  p[kHdrDuplicateFlag] = h.duplicate_flag;
  p[kHdrReserved19] = h.reserved19;
  put32(p + kHdrActiveCount, static_cast<uint32_t>(h.active_count));
  put32(p + kHdrDeletedHead, h.deleted_head);
  put32(p + kHdrLogicalEnd, static_cast<uint32_t>(h.logical_end));
  put32(p + kHdrPhysicalEnd, static_cast<uint32_t>(h.physical_end));
  put32(p + kHdrSerialNumber, h.serial_number);
  put32(p + kHdrRoot, h.root);
  std::memcpy(p + kHdrReserved44, h.reserved44, sizeof h.reserved44);
  put16(p + kHdrKeyBytesPerLeaf, static_cast<uint16_t>(h.key_bytes_per_leaf));
  put16(p + kHdrBytesPerNode, h.bytes_per_node);
  put16(p + kHdrKeysPerLeaf, static_cast<uint16_t>(h.keys_per_leaf));
  put16(p + kHdrKeysPerNonLeaf, static_cast<uint16_t>(h.keys_per_nonleaf));
  put16(p + kHdrKeyLength, static_cast<uint16_t>(h.key_length));
  put16(p + kHdrMemberCount, static_cast<uint16_t>(h.member_count));
  put16(p + kHdrMemberNumber, static_cast<uint16_t>(h.member_number));
}
