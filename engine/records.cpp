/*
 * Record-level operations on engine data files: creating a data file, handing out a fixed-length
 * record from the deleted chain or the file's end, reading and writing fixed-length records, and
 * finding the length of and reading a variable-length record. Each public entry clears the engine
 * error code, checks the file number through file_check and reports failures through seterr.
 * Fixed-length records sit at first_record_position plus whole multiples of the record length; the
 * bytes before the first record are a reserved header area. Bytes move through posio, or a
 * caller's ChunkReader, and header changes are written with hdrwrite.
 */
#include "engine/records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/codec.h"
#include "engine/errors.h"
#include "engine/files.h"
#include "engine/instance.h"
#include "engine/osfile.h"

// The smallest multiple of the record length that is at least 128, or 128 for length 0: length 100
// gives 100 * (227 / 100) = 200, length 128 gives 128, length 200 gives 200.
uint32_t first_record_position(uint16_t record_length) {
  const uint32_t l = record_length;
  return l == 0 ? 128 : l * ((l + 127) / l);
}

namespace {

// Whether p is where a record of a fixed-length file starts (header checked by the caller).
bool record_start(const FileHeader& h, uint32_t p) {
  const uint32_t first = first_record_position(h.record_length);
  // With length 100 the first record is at 200, so 300 is a record start and 250 is not.
  return p >= first && (p - first) % h.record_length == 0;
}

// The checks shared by RECREAD and WRTREC after the file-number check.
int16_t check_record_position(const FileSlot* slot, uint32_t p, const void* buffer) {
  const FileHeader& h = slot->hdr;
  // Checked in this order: position zero, beyond the logical end, then no buffer.
  if (p == 0) return seterr(kErrPositionZero);
  if (int64_t{p} > int64_t{h.logical_end}) return seterr(kErrPastEnd);
  if (buffer == nullptr) return seterr(kErrNoBuffer);
  if (h.file_type == kTypeFixedData) {
    // A damaged header's record length must not divide by zero or reach into the header.
    if (h.record_length < kMinRecordLength) return seterr(kErrRecordLength);
    if (!record_start(h, p)) return seterr(kErrNotRecordStart);
  }
  return 0;
}

}  // namespace

int16_t DATMAKE(int16_t n, const char* name, uint16_t record_length, uint16_t extension_size,
                int16_t mode) {
  EngineState& e = engine();
  e.error = 0;
  // The shared and read-only bits are dropped, so the stored file mode never carries them.
  mode &= ~(kModeShared | kModeReadOnly);
  if (n < 0 || n >= e.slot_count) return seterr(kErrFileNumber);
  FileSlot* slot = &e.files[n];
  if (slot->chnacs != kSlotFree) return seterr(kErrInUse);

  FileHeader h{};
  const bool variable = (mode & kModeVariable) != 0;
  if (variable) {
    // A node is 256 bytes with at least two sectors, else 128; nonleaf keys take 10 bytes and leaf
    // keys 6 after the node header.
    const uint16_t node = e.sectors >= 2 ? 256 : 128;
    h.node_size = node;
    h.bytes_per_node = node - kNodeHeaderSize;
    h.keys_per_nonleaf = static_cast<int16_t>((node - kNodeHeaderSize) / 10);
    h.keys_per_leaf = static_cast<int16_t>((node - kNodeHeaderSize) / 6);
    h.key_bytes_per_leaf = static_cast<int16_t>(6 * (h.keys_per_leaf - 1));
  } else if (record_length < kMinRecordLength) {
    return seterr(kErrRecordLength);
  }
  h.record_length = record_length;
  h.file_mode = mode;
  // The header holds only sizes and mode here; the remaining fields are filled after the create
  // succeeds.
  if (const int16_t rc = create_engine_file(n, name, h, kErrDataExists, kErrDataCreate)) return rc;

  slot->chnacs = kSlotOpen;
  if (variable) {
    // A variable file's header area is one node; a fixed file's runs up to its first record, so
    // length 100 gives logical end 199.
    h.logical_end = h.node_size - 1;
    h.file_type = kTypeVariableData;
    h.key_length = 6;
  } else {
    h.logical_end = static_cast<int32_t>(first_record_position(record_length)) - 1;
    h.file_type = kTypeFixedData;
    h.key_length = 0;
    h.node_size = 0;
  }
  // No space ahead of need yet; extfil grows the physical end later.
  h.physical_end = h.logical_end;
  h.extension_size = extension_size;
  h.version = kEngineVersion;
  h.duplicate_flag = 1;
  slot->hdr = h;

  // The reserved header area: written once, zeros, never read.
  std::vector<uint8_t> zeros(static_cast<size_t>(h.logical_end) + 1);
  // Each posio call writes at most buffer_count buffers of node size plus slack.
  const size_t piece =
      static_cast<size_t>(e.buffer_count) * (static_cast<size_t>(e.node_size()) + kNodeSlack);
  for (size_t at = 0; at < zeros.size(); at += piece) {
    const size_t len = std::min(piece, zeros.size() - at);
    const int16_t rc = posio(kWrite, slot, static_cast<int32_t>(at), zeros.data() + at,
                             static_cast<uint32_t>(len));
    if (rc != 0) return rc;
  }
  const int16_t rc = hdrwrite(slot);
  if (rc != 0) return rc;
  slot->serial_field = 0;
  slot->use_stamp = inrfil(slot);
  return 0;
}

uint32_t RECALLOC(int16_t n) {
  EngineState& e = engine();
  e.error = 0;
  FileSlot* slot = file_check(n);
  if (slot == nullptr || check_write_access(slot) != 0) return 0;
  FileHeader& h = slot->hdr;
  if (h.file_type != kTypeFixedData) {
    seterr(kErrWrongType);
    return 0;
  }
  if (h.record_length < kMinRecordLength) {
    seterr(kErrRecordLength);
    return 0;
  }
  // A failure leaves the header as it was, except the serial number, which moves on.
  const FileHeader before = h;
  uint32_t p = 0;
  // Counted before the allocation so that a serial wrap can be judged on the new active count.
  ++h.active_count;
  ++h.serial_number;
  // A wrapped serial restarts at 1 only when this is the sole active record; otherwise the
  // allocation fails.
  if (h.serial_number == 0) {
    if (h.active_count == 1) {
      h.serial_number = 1;
    } else {
      seterr(kErrSerial);
      goto failure;
    }
  }
  p = h.deleted_head;
  // An empty deleted chain: the record is reserved at the file's end, and extfil's 0 means it
  // failed with the error set.
  if (p == 0) {
    p = extfil(slot, h.record_length);
    if (p == 0) goto failure;
  } else {
    // The chain must lead to a whole record in use by the file, never into its header.
    if (!record_start(h, p) || int64_t{p} + h.record_length - 1 > h.logical_end) {
      seterr(kErrChain);
      goto failure;
    }
    uint8_t head[kDeletedLink + 4];
    // Reads only the mark byte and the link to the next deleted record.
    if (posio(kRead, slot, static_cast<int32_t>(p), head, sizeof head) != 0) goto failure;
    if (head[0] != kDeletedMark) {
      seterr(kErrChain);
      goto failure;
    }
    h.deleted_head = get32(head + kDeletedLink);
  }
  // A failed header write also undoes the header in memory.
  if (hdrwrite(slot) != 0) goto failure;
  return p;

failure : {
  const uint32_t serial = h.serial_number;
  h = before;
  h.serial_number = serial;
}
  return 0;
}

namespace {

// The checks of a record read, then the transfer of the record's bytes into the buffer.
template <typename Transfer>
int16_t read_record(int16_t n, uint32_t p, void* buffer, Transfer transfer) {
  EngineState& e = engine();
  e.error = 0;
  FileSlot* slot = file_check(n);
  if (slot == nullptr) return e.error;
  if (check_record_position(slot, p, buffer) != 0) return e.error;
  const uint16_t len = slot->hdr.record_length;
  // Only a file that is not fixed-length reaches here with length 0; nothing is transferred.
  if (len == 0) return 0;
  return transfer(slot, static_cast<int32_t>(p), len);
}

}  // namespace

int16_t RECREAD(int16_t n, uint32_t p, void* buffer) {
  return read_record(n, p, buffer, [buffer](FileSlot* slot, int32_t at, uint16_t len) {
    return posio(kRead, slot, at, buffer, len);
  });
}

// Same checks as RECREAD, but bytes come from the reader's buffer, which does not see writes made
// since it was filled.
int16_t recread_sequential(int16_t n, uint32_t p, void* buffer, ChunkReader& reader) {
  return read_record(n, p, buffer, [buffer, &reader](FileSlot* slot, int32_t at, uint16_t len) {
    return reader.read(slot, at, buffer, len);
  });
}

int16_t WRTREC(int16_t n, uint32_t p, const void* buffer) {
  EngineState& e = engine();
  e.error = 0;
  FileSlot* slot = file_check(n);
  if (slot == nullptr) return e.error;
  // Write access is refused before any position check.
  if (check_write_access(slot) != 0) return e.error;
  if (check_record_position(slot, p, buffer) != 0) return e.error;
  const uint16_t len = slot->hdr.record_length;
  if (len == 0) return 0;
  return posio(kWrite, slot, static_cast<int32_t>(p), const_cast<void*>(buffer), len);
}

// Takes no lock: the arguments are ignored and success is returned.
int16_t RECLOCK(int16_t /*n*/, int16_t /*lock_mode*/, uint32_t /*p*/) {
  engine().error = 0;
  return 0;
}

uint16_t VRECLEN(int16_t n, uint32_t p, void* buffer, uint16_t length) {
  EngineState& e = engine();
  e.error = 0;
  FileSlot* slot = file_check(n);
  if (slot == nullptr) return 0;
  if (p == 0) {
    seterr(kErrPositionZero);
    return 0;
  }
  if (buffer == nullptr) {
    seterr(kErrNoBuffer);
    return 0;
  }
  uint8_t area[kAreaHeaderSize];
  // area_read fetches the 6-byte area header in front of p.
  if (area_read(slot, p, area) != 0) return 0;
  const uint16_t mark = get16(area + kAreaMark);
  const uint16_t used = get16(area + kAreaUsed);
  if (mark != kAreaActive && mark != kAreaFree && mark != kAreaNode) {
    seterr(kErrAreaMark);
    return 0;
  }
  // Tested in this order, so a free area (used length 0) gives 154.
  if (used > length) {
    seterr(kErrBufferShort);
    return 0;
  }
  if (used == 0) {
    seterr(kErrEmptyRecord);
    return 0;
  }
  // Only an active area reports its used length.
  if (mark != kAreaActive) {
    seterr(kErrNotActive);
    return 0;
  }
  return used;
}

int16_t VRECREAD(int16_t n, uint32_t p, void* buffer, uint16_t length) {
  const uint16_t used = VRECLEN(n, p, buffer, length);
  // VRECLEN gives 0 on every failure with the error code set.
  if (used == 0) return engine().error;
  // A nonzero length means file_check accepted n, so the slot is taken directly; exactly the used
  // bytes are read at p.
  FileSlot* slot = &engine().files[n];
  return posio(kRead, slot, static_cast<int32_t>(p), buffer, used);
}
