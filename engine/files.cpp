#include "engine/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/errors.h"
#include "engine/nodecache.h"
#include "engine/osfile.h"
#include "platform/files.h"
#include "runtime/runtime.h"

// The tables live in zeroed mballc blocks: their elements need no constructor.
static_assert(std::is_trivial_v<FileSlot> && std::is_trivial_v<NodeBuffer>);

namespace {

bool free_or_reserved(const FileSlot& s) {
  return s.chnacs == kSlotFree || s.chnacs == kSlotReserved;
}

}  // namespace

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

int16_t INTREE(int16_t buffers, int16_t slots, int16_t sectors) {
  EngineState& e = engine();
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
  e.close_file = CLSFIL;
  return 0;
}

void release_engine() {
  EngineState& e = engine();
  for (int16_t i = 0; i < e.slot_count && e.files != nullptr; ++i) {
    if (e.files[i].fd >= 0) close_handle(e.files[i].fd);
  }
  drop_building_buffers();
  mbrelease(e.buffers);
  mbrelease(e.files);
  mbrelease(e.buffer_memory);
  e = EngineState{};
}

int16_t check_write_access(FileSlot* slot) {
  if (host_of(slot)->hdr.file_mode & kModeReadOnly) return seterr(kErrReadOnly);
  return 0;
}

FileSlot* file_check(int16_t n) {
  EngineState& e = engine();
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
  const long first = slot - engine().files;
  if (first + m >= engine().slot_count) return 0;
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

void begin_building(int16_t n) {
  ++engine().nodes_made;
  FileSlot* slot = &engine().files[n];
  slot->building = true;
  slot->fill_from = 0;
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
  const int16_t refusal = header_refusal(h, engine().node_size());
  if (refusal == kErrNodeSize) report_node_size_refusal(slot->name);
  if (refusal != 0) return refusal;
  for (int k = 1; k <= h.member_count; ++k) {
    if (n + k >= engine().slot_count || !free_or_reserved(slot[k])) return kErrInUse;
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

int16_t header_refusal(const FileHeader& h, int32_t node_size) {
  if (h.file_type < 0 || h.file_type > 2) return kErrFileType;
  if (h.node_size > node_size) return kErrNodeSize;
  if (h.version != kEngineVersion) return kErrVersion;
  if (h.key_length > kMaxKeyLength) return kErrKeyLength;
  if (h.update_flag == kUpdateCompacted) return kErrCompacted;
  if (h.member_count > kMaxMembers || h.member_number > 0) return kErrMember;
  if (h.update_flag != 0 || (h.file_type != kTypeIndex && h.member_count > 0)) {
    return kErrNotClosed;
  }
  return 0;
}

void report_node_size_refusal(const char* name) {
  engine_print("File %s perlu direbuild, gunakan dtapprbl\n", name);
  pause_for_key();
}

int16_t create_engine_file(int16_t n, const char* name, const FileHeader& h, int16_t exists_error,
                           int16_t create_error) {
  // The slot keeps at most 67 characters: a longer name is refused, never cut short.
  if (name == nullptr || std::strlen(name) > kMaxFileName) {
    errno = ENAMETOOLONG;
    return seterr(create_error);
  }
  FileSlot* slot = &engine().files[n];
  slot->hdr = h;
  slot->building = false;
  slot->fill_from = 0;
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
  EngineState& e = engine();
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
  slot->fill_from = 0;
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
  EngineState& e = engine();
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
  // Its space grown ahead of need gets its 0xFF once, behind the last node.
  if (slot->fill_from != 0) {
    const int32_t from = std::max(slot->fill_from, slot->hdr.logical_end + 1);
    slot->fill_from = 0;
    if (fill_ones(slot, from, slot->hdr.physical_end) != 0) {
      slot->hdr.physical_end = slot->hdr.logical_end;
      const int16_t code = engine().error;
      hdrwrite(slot);
      return seterr(code);
    }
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
