// On-disk layouts of the engine's files: the 64-byte file header, the node header and the
// area header of a variable-length data file. Offsets are byte offsets, fields little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// File header: at offset 0 of every data and index file; member k of an index file has its
// own header at offset 64 * k.
inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kHdrVersion = 0;           // signed 16
inline constexpr size_t kHdrNodeSize = 2;          // unsigned 16
inline constexpr size_t kHdrRecordLength = 4;      // unsigned 16
inline constexpr size_t kHdrExtensionSize = 6;     // unsigned 16
inline constexpr size_t kHdrFileMode = 8;          // signed 16, kMode* flags
inline constexpr size_t kHdrFileType = 10;         // signed 16, kType*
inline constexpr size_t kHdrReserved12 = 12;       // 4 bytes, not used
inline constexpr size_t kHdrUpdateFlag = 16;       // 1 byte
inline constexpr size_t kHdrKeyType = 17;          // 1 byte
inline constexpr size_t kHdrDuplicateFlag = 18;    // 1 byte
inline constexpr size_t kHdrReserved19 = 19;       // 1 byte, not used
inline constexpr size_t kHdrActiveCount = 20;      // signed 32
inline constexpr size_t kHdrDeletedHead = 24;      // unsigned 32
inline constexpr size_t kHdrLogicalEnd = 28;       // signed 32
inline constexpr size_t kHdrPhysicalEnd = 32;      // signed 32
inline constexpr size_t kHdrSerialNumber = 36;     // unsigned 32
inline constexpr size_t kHdrRoot = 40;             // unsigned 32
inline constexpr size_t kHdrReserved44 = 44;       // 6 bytes, not used
inline constexpr size_t kHdrKeyBytesPerLeaf = 50;  // signed 16
inline constexpr size_t kHdrBytesPerNode = 52;     // unsigned 16
inline constexpr size_t kHdrKeysPerLeaf = 54;      // signed 16
inline constexpr size_t kHdrKeysPerNonLeaf = 56;   // signed 16
inline constexpr size_t kHdrKeyLength = 58;        // signed 16
inline constexpr size_t kHdrMemberCount = 60;      // signed 16
inline constexpr size_t kHdrMemberNumber = 62;     // signed 16

// The version this engine writes and requires.
inline constexpr int16_t kEngineVersion = 97;
// Headers written before this version lack the member and node fields, and their file mode is
// not to be trusted: a rebuild clears it.
inline constexpr int16_t kOldHeaderVersion = 80;

// File mode flags.
inline constexpr int16_t kModeShared = 1;
inline constexpr int16_t kModePermanent = 2;
inline constexpr int16_t kModeVariable = 4;
inline constexpr int16_t kModeReadOnly = 8;

// File types.
inline constexpr int16_t kTypeFixedData = 0;
inline constexpr int16_t kTypeIndex = 1;
inline constexpr int16_t kTypeVariableData = 2;

// Update flag values: 0 closed cleanly, 'c' compacted (indexes must be rebuilt), anything
// else not closed cleanly.
inline constexpr uint8_t kUpdateCompacted = 'c';
// Held in memory by an index file under construction; never written while it is held.
inline constexpr uint8_t kUpdateBuilding = 'b';
// Carried by the new data file of a compaction while it is being filled: not closed cleanly,
// so that nothing takes a half-copied file for the table.
inline constexpr uint8_t kUpdateFilling = 0xFF;

// An index file holds its host and at most 31 further members; keys are at most 120 bytes.
inline constexpr int16_t kMaxMembers = 31;
inline constexpr int16_t kMaxKeyLength = 120;

// Fixed-length records: a record whose first byte is 0xFF is deleted; its next 4 bytes link
// to the record deleted before it (0 ends the chain).
inline constexpr uint8_t kDeletedMark = 0xFF;
inline constexpr size_t kDeletedLink = 1;
inline constexpr uint16_t kMinRecordLength = 5;

// Node header, at the start of every node; the entries follow it.
inline constexpr size_t kNodeRight = 0;    // unsigned 32
inline constexpr size_t kNodeLeft = 4;     // unsigned 32
inline constexpr size_t kNodeCount = 8;    // signed 16
inline constexpr size_t kNodeUsed = 10;    // unsigned 16
inline constexpr size_t kNodeLeaf = 12;    // 1 byte
inline constexpr size_t kNodeMember = 13;  // 1 byte
inline constexpr size_t kNodeHeaderSize = 14;

// Node entries follow the node header, in key order, each in one of three formats:
//   format 1, every node of a unique index:     pointer, key part
//   format 0, a leaf of a duplicate index:      key part, record position
//   format 3, a non-leaf of a duplicate index:  pointer, key part, record position
// The pointer is the child node (non-leaf) or the record position (leaf), 4 bytes
// little-endian. A duplicate index's key ends with the record position, 4 bytes most
// significant first so that equal keys sort by position; the key part is the key without it.
// The key part is compressed by the member's key type: with kKeyLeadFlag it starts with a
// byte counting the leading bytes shared with the entry before (0 in a node's first entry),
// with kKeyPadFlag then a byte counting the trailing blanks left out; the bytes between are
// stored. A leaf's high key stands whole at offset key_bytes_per_leaf of the entry area.
inline constexpr size_t kEntryPointer = 4;
inline constexpr size_t kEntryPosition = 4;
inline constexpr int kKeyLeadFlag = 4;
inline constexpr int kKeyPadFlag = 8;
inline constexpr uint8_t kKeyBlank = 0x20;

// Area header of a variable-length data file, the 6 bytes in front of an area's record
// position.
inline constexpr size_t kAreaHeaderSize = 6;
inline constexpr size_t kAreaMark = 0;   // unsigned 16
inline constexpr size_t kAreaSpace = 2;  // unsigned 16
inline constexpr size_t kAreaUsed = 4;   // unsigned 16
inline constexpr uint16_t kAreaActive = 0xFAFA;
inline constexpr uint16_t kAreaFree = 0xFDFD;
inline constexpr uint16_t kAreaNode = 0xFBFB;

// The decoded file header; the reserved bytes are kept so that a header reads and writes
// back unchanged.
struct FileHeader {
  int16_t version;
  uint16_t node_size;
  uint16_t record_length;
  uint16_t extension_size;
  int16_t file_mode;
  int16_t file_type;
  uint8_t reserved12[4];
  uint8_t update_flag;
  uint8_t key_type;
  uint8_t duplicate_flag;
  uint8_t reserved19;
  int32_t active_count;
  uint32_t deleted_head;
  int32_t logical_end;
  int32_t physical_end;
  uint32_t serial_number;
  uint32_t root;
  uint8_t reserved44[6];
  int16_t key_bytes_per_leaf;
  uint16_t bytes_per_node;
  int16_t keys_per_leaf;
  int16_t keys_per_nonleaf;
  int16_t key_length;
  int16_t member_count;
  int16_t member_number;
};

// Decodes 64 header bytes.
void decode_header(const uint8_t* image, FileHeader& h);
// Encodes the header into 64 bytes.
void encode_header(const FileHeader& h, uint8_t* image);
