#include "engine/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/codec.h"
#include "engine/errors.h"
#include "engine/nodecache.h"
#include "engine/osfile.h"
#include "platform/filehandle.h"
#include "runtime/runtime.h"

// The tables live in zeroed mballc blocks: their elements need no constructor.
static_assert(std::is_trivial_v<FileSlot> && std::is_trivial_v<NodeBuffer>);

namespace {

EngineState g_engine;

bool free_or_reserved(const FileSlot& s) {
  return s.chnacs == kSlotFree || s.chnacs == kSlotReserved;
}

}  // namespace

EngineState& engine() {
  return g_engine;
}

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

void* mballc(size_t count, size_t size) {
  if (count == 0 || size == 0) {
    engine_print("mballc sizobj = %d; numobj = %d\n", static_cast<int>(size),
                 static_cast<int>(count));
    count = 1;
    size = 1;
  }
  size = size == 1 ? 2 : (size + 3) / 4 * 4;
  void* block = nullptr;
  if (count <= SIZE_MAX / size) block = std::calloc(count, size);
  if (block == nullptr) {
    engine_print("memory habis untuk  %d x %d, errno = %d\n", static_cast<int>(count),
                 static_cast<int>(size), errno);
  }
  return block;
}

int16_t mbrelease(void* block) {
  std::free(block);
  return 0;
}

int16_t seterr(int16_t code) {
  g_engine.error = code;
  return code;
}

void engine_print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  console_write(text);
}

void enginefatal(int number) {
  engine_print("\nISAM fatal error #%d.", number);
  // A fatal state is a failure: end with status 2, never the success status.
  end_process(2);
}

int16_t INTREE(int16_t buffers, int16_t slots, int16_t sectors) {
  EngineState& e = g_engine;
  e.error = 0;
  if (buffers < 3 || sectors < 1 || slots < 0) return seterr(kErrBadInit);
  if (e.files != nullptr) return seterr(kErrInitTwice);

  const size_t image = static_cast<size_t>(sectors) * 128 + kNodeSlack;
  auto* table = static_cast<NodeBuffer*>(mballc(static_cast<size_t>(buffers), sizeof(NodeBuffer)));
  auto* files = static_cast<FileSlot*>(mballc(static_cast<size_t>(slots), sizeof(FileSlot)));
  auto* memory = static_cast<uint8_t*>(mballc(static_cast<size_t>(buffers), image));
  if (table == nullptr || files == nullptr || memory == nullptr) {
    mbrelease(table);
    mbrelease(files);
    mbrelease(memory);
    return seterr(kErrNoMemory);
  }

  e.buffer_count = buffers;
  e.slot_count = slots;
  e.sectors = sectors;
  e.handle_count = 0;
  e.file_use_counter = 0;
  e.node_use_counter = 0;
  e.path[0] = 0;
  e.buffers = table;
  e.files = files;
  e.buffer_memory = memory;
  for (int16_t i = 0; i < buffers; ++i) {
    NodeBuffer& b = table[i];
    b.file = -1;
    b.state = kNodeClean;
    b.use_stamp = 0;
    b.image = memory + static_cast<size_t>(i) * image;
  }
  for (int16_t i = 0; i < slots; ++i) {
    files[i].use_stamp = 0;
    files[i].chnacs = kSlotFree;
    files[i].fd = -1;
  }
  e.data_file_of.assign(static_cast<size_t>(slots), -1);
  e.set_state.assign(static_cast<size_t>(slots), 0);
  e.key_desc.assign(static_cast<size_t>(slots), KeyDescription{});
  return 0;
}

void release_engine() {
  EngineState& e = g_engine;
  for (int16_t i = 0; i < e.slot_count && e.files != nullptr; ++i) {
    if (e.files[i].fd >= 0) close_handle(e.files[i].fd);
  }
  drop_building_buffers();
  mbrelease(e.buffers);
  mbrelease(e.files);
  mbrelease(e.buffer_memory);
  e = EngineState{};
}

FileSlot* host_of(FileSlot* slot) {
  if (slot->fd >= 0) return slot;  // only a host holds a handle
  const int16_t k = slot->hdr.member_number;
  // A member number that does not lead back into the table names no host: the slot is its
  // own host, so that no call reaches outside the table.
  if (k <= 0 || k > slot - g_engine.files) return slot;
  return slot - k;
}

int16_t check_write_access(FileSlot* slot) {
  if (host_of(slot)->hdr.file_mode & kModeReadOnly) return seterr(kErrReadOnly);
  return 0;
}

FileSlot* file_check(int16_t n) {
  EngineState& e = g_engine;
  if (e.slot_count == 0) {
    seterr(kErrNoEngine);
    return nullptr;
  }
  if (n < 0 || n >= e.slot_count) {
    seterr(kErrFileNumber);
    return nullptr;
  }
  FileSlot* slot = &e.files[n];
  switch (slot->chnacs) {
    case kSlotFree:
      seterr(kErrNotOpen);
      return nullptr;
    case kSlotOpen:
      inrfil(slot);
      return slot;
    case kSlotVirtual:
    case kSlotVirtualReserved:
      if (reopen_file(slot) != 0) {
        seterr(kErrReopen);
        return nullptr;
      }
      return slot;
    default:
      engine_print("filno = %d,retval->chnacs = %d\n", n, slot->chnacs);
      pause_for_key();
      enginefatal(kFatalBadSlotState);
  }
}

namespace {

// Reads the 64-byte header at offset 64 * k of the slot's file into target.
int16_t read_header_at(FileSlot* slot, int k, FileSlot* target) {
  uint8_t image[kHeaderSize];
  const int16_t rc = posio(kRead, slot, static_cast<int32_t>(kHeaderSize) * k, image, kHeaderSize);
  if (rc == 0) decode_header(image, target->hdr);
  return rc;
}

// Reads the member headers of an index host into the following slots, when the member
// count is 1 to 31 and those slots exist and are free or reserved.
int16_t read_member_headers(FileSlot* slot) {
  const int16_t m = slot->hdr.member_count;
  if (slot->hdr.file_type != kTypeIndex || m < 1 || m > kMaxMembers) return 0;
  const long first = slot - g_engine.files;
  if (first + m >= g_engine.slot_count) return 0;
  for (int k = 1; k <= m; ++k) {
    if (!free_or_reserved(slot[k])) return 0;
  }
  for (int k = 1; k <= m; ++k) {
    const int16_t rc = read_header_at(slot, k, &slot[k]);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int16_t hdrread(FileSlot* slot) {
  const int16_t rc = read_header_at(slot, 0, slot);
  if (rc != 0) return rc;
  return read_member_headers(slot);
}

int16_t hdrwrite(FileSlot* slot) {
  FileSlot* host = host_of(slot);
  // A file under construction has its headers written once, by its close.
  if (host->building) return 0;
  // The host's header and its members' headers stand one after another: one write.
  uint8_t images[kHeaderSize * (kMaxMembers + 1)];
  encode_header(host->hdr, images);
  const long first = host - g_engine.files;
  const int m = host->hdr.member_count;
  int k = 1;
  for (; k <= m && k <= kMaxMembers && first + k < g_engine.slot_count; ++k) {
    encode_header(host[k].hdr, images + kHeaderSize * static_cast<size_t>(k));
  }
  return posio(kWrite, host, 0, images,
               static_cast<uint32_t>(kHeaderSize * static_cast<size_t>(k)));
}

void begin_building(int16_t n) {
  ++g_engine.nodes_made;
  FileSlot* slot = &g_engine.files[n];
  slot->building = true;
  // Carried in memory only: it lets the close write the changed buffers and the headers.
  slot->hdr.update_flag = kUpdateBuilding;
}

void reverse_bytes(uint8_t* buf, size_t len) {
  for (size_t i = 0, j = len; i + 1 < j; ++i, --j) {
    const uint8_t t = buf[i];
    buf[i] = buf[j - 1];
    buf[j - 1] = t;
  }
}

namespace {

// The checks of an opened file's header, in the order that decides which error is given.
int16_t check_opened_header(int16_t n, FileSlot* slot) {
  const FileHeader& h = slot->hdr;
  if (h.file_type < 0 || h.file_type > 2) return kErrFileType;
  if (h.node_size > g_engine.node_size()) {
    engine_print("File %s perlu direbuild, gunakan dtapprbl\n", slot->name);
    pause_for_key();
    return kErrNodeSize;
  }
  if (h.version != kEngineVersion) return kErrVersion;
  if (h.key_length > kMaxKeyLength) return kErrKeyLength;
  if (h.update_flag == kUpdateCompacted) return kErrCompacted;
  if (h.member_count > kMaxMembers || h.member_number > 0) return kErrMember;
  if (h.update_flag != 0 || (h.file_type != kTypeIndex && h.member_count > 0)) {
    return kErrNotClosed;
  }
  for (int k = 1; k <= h.member_count; ++k) {
    if (n + k >= g_engine.slot_count || !free_or_reserved(slot[k])) return kErrInUse;
  }
  return 0;
}

// Closes the handle of a failed open; the slot stays free.
int16_t fail_open(FileSlot* slot, int16_t mode, int16_t code) {
  // The handle was counted by the mode it was opened with, not by the mode in the header.
  slot->hdr.file_mode = mode;
  osclose(slot);
  slot->fd = -1;
  return seterr(code);
}
}  // namespace

int16_t create_engine_file(int16_t n, const char* name, const FileHeader& h, int16_t exists_error,
                           int16_t create_error) {
  // The slot keeps at most 67 characters: a longer name is refused, never cut short.
  if (name == nullptr || std::strlen(name) > kMaxFileName) {
    errno = ENAMETOOLONG;
    return seterr(create_error);
  }
  FileSlot* slot = &g_engine.files[n];
  slot->hdr = h;
  slot->building = false;
  slot->filnum = n;
  slot->use_stamp = 0;
  std::strcpy(slot->name, name);
  slot->fd = osopen(slot, h.file_mode);
  if (slot->fd >= 0) {
    osclose(slot);
    slot->fd = -1;
    return seterr(exists_error);
  }
  slot->hdr = h;  // a shared open may have read a header
  slot->fd = oscreate(slot);
  if (slot->fd < 0) return seterr(errno == EEXIST ? exists_error : create_error);
  return 0;
}

int16_t FILOPEN(int16_t n, const char* name, int16_t mode) {
  EngineState& e = g_engine;
  e.error = 0;
  ++e.nodes_made;
  if (n < 0 || n >= e.slot_count) return seterr(kErrFileNumber);
  FileSlot* slot = &e.files[n];
  if (slot->chnacs != kSlotFree) return seterr(kErrInUse);
  if ((mode & kModeShared) && (mode & kModeReadOnly)) mode &= ~kModeShared;

  // The slot keeps at most 67 characters: a longer name is refused, never cut short.
  if (name == nullptr || std::strlen(name) > kMaxFileName) {
    errno = ENAMETOOLONG;
    return seterr(kErrOpen);
  }
  std::strcpy(slot->name, name);
  slot->hdr = FileHeader{};  // nothing of an earlier file's header may count
  slot->building = false;
  slot->hdr.file_mode = mode;
  slot->use_stamp = 0;
  slot->fd = osopen(slot, mode);
  if (slot->fd < 0) return seterr(kErrOpen);

  int16_t rc = read_header_at(slot, 0, slot);
  if (rc == 0) rc = check_opened_header(n, slot);
  if (rc == 0 && slot->hdr.file_type == kTypeIndex) {
    // A member not yet made by MEMBMAKE has a header of no meaning (zeros after IDXMAKE); the
    // rebuild opens such a file and makes its members afterwards, so it is not refused here.
    rc = read_member_headers(slot);
  }
  if (rc != 0) return fail_open(slot, mode, rc);

  if (slot->hdr.file_type == kTypeVariableData) mode |= kModeVariable;
  if (mode != slot->hdr.file_mode) {
    slot->hdr.file_mode = mode;
    if (!(mode & kModeReadOnly)) {
      rc = hdrwrite(slot);
      if (rc != 0) return fail_open(slot, mode, rc);
    }
  }

  slot->filnum = n;
  slot->use_stamp = inrfil(slot);
  slot->serial_field = 0;
  slot->chnacs = kSlotOpen;
  for (int k = 1; k <= slot->hdr.member_count; ++k) {
    slot[k].filnum = static_cast<int16_t>(n + k);
    slot[k].fd = -1;
    slot[k].chnacs = kSlotOpen;
  }
  return 0;
}

int16_t CLSFIL(int16_t n, int16_t /*mode*/) {
  EngineState& e = g_engine;
  e.error = 0;
  ++e.nodes_made;
  if (n < 0 || n >= e.slot_count) return seterr(kErrFileNumber);
  FileSlot* slot = &e.files[n];
  if (slot->chnacs == kSlotFree) return seterr(kErrNotOpen);
  // A reserved member slot is a member too, whatever its header image says.
  if (slot->hdr.member_number > 0 || slot->chnacs == kSlotReserved ||
      slot->chnacs == kSlotVirtualReserved) {
    return seterr(kErrMember);
  }
  const int members = slot->hdr.member_count < 0 ? 0 : slot->hdr.member_count;
  const int last = std::min<int>(n + members, e.slot_count - 1);

  if (slot->chnacs == kSlotVirtual) {
    for (int i = n; i <= last; ++i) e.files[i].chnacs = kSlotFree;
    return 0;
  }

  // From here on the writes of a file that was under construction go to the disk.
  slot->building = false;
  if (slot->hdr.file_type != kTypeFixedData) {
    int16_t rc = release_file_buffers(n, static_cast<int16_t>(last));
    if (rc != 0) return seterr(rc);
  }

  for (int i = n; i <= last; ++i) {
    if (e.files[i].chnacs != kSlotReserved) e.files[i].chnacs = kSlotFree;
  }

  if (slot->hdr.update_flag != 0) {
    slot->hdr.update_flag = 0;
    int16_t rc = hdrwrite(slot);
    if (rc != 0) return seterr(rc);
  }

  const int closed = osclose(slot);
  slot->fd = -1;
  if (closed < 0) return seterr(kErrClose);
  return 0;
}
