#include "rebuild/rebuild.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dictionary/fileset.h"
#include "engine/btree.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "rebuild/reload.h"
#include "runtime/runtime.h"
#include "runtime/work_progress.h"

namespace {

// Names keep at most this many characters of the table name.
constexpr size_t kMaxTableName = 64;
// The update flag of a data file while the rebuild rescans it.
constexpr uint8_t kUpdateRebuilding = 0xFF;
// The largest space one area of a variable-length data file can have.
constexpr uint32_t kMaxAreaSpace = 65535;
// Fatal number: the free area that a merge extends is no longer free.
constexpr int kFatalMergeStart = 228;
// The node sizes an engine gives a variable-length data file: one sector, or two and more.
constexpr uint16_t kVarNodeOneSector = 128;
constexpr uint16_t kVarNodeMoreSectors = 256;
// A node of the space index must hold at least this many of its 6-byte keys.
constexpr int kMinKeysPerNode = 3;

// The work of one REBUILD call: its file numbers, names and working storage.
class Rebuild {
 public:
  // An index file that is a symbolic link stays one: the new file replaces the file it leads
  // to, and is made beside it.
  Rebuild(IFIL& entry, int16_t d)
      : entry_(entry),
        d_(d),
        n_(entry.noofidx),
        dat_(entry.tblname.substr(0, kMaxTableName) + ".dat"),
        idx_(final_target(entry.tblname.substr(0, kMaxTableName) + ".idx")),
        scratch_(rebuild_index_scratch(idx_)) {}

  int16_t run(int16_t mode);

 private:
  int16_t check_data_file();
  int16_t rescan_fixed();
  int16_t rescan_variable();
  int16_t rebuild_index_file();
  int16_t rebuild_member(int16_t k);
  int16_t publish_index_file();
  void progress(int16_t k);
  void abandon();

  EngineState& e_ = engine();
  IFIL& entry_;
  int16_t d_;
  int16_t n_;
  std::string dat_;
  std::string idx_;
  std::string scratch_;
  FileOwnership owner_;  // what the new index file takes over from the file it replaces
  RebuildWork work_;
  bool opened_ = false;  // the data file was opened: a failure must close what is open
  bool scratch_made_ = false;
};

// Whether a handle of a file of that mode counts against the handle limit.
bool counted(int16_t mode) {
  return (mode & kModePermanent) == 0;
}

// Keys per non-leaf node of the space index (6-byte keys) for that node size.
int space_index_keys_per_nonleaf(uint16_t node_size) {
  return (int{node_size} - static_cast<int>(kNodeHeaderSize)) / 10;
}

// Whether the rescan of a variable-length data file would take a node size that no engine
// gives such a file: the areas begin right after the first node, so the rescan would read
// every area header at the wrong place and end the table at the first one. Sizes above the
// engine's and sizes too small for the space index are the rescan's own failures.
bool misplaces_areas(uint16_t node_size) {
  return node_size != kVarNodeOneSector && node_size != kVarNodeMoreSectors &&
         int32_t{node_size} <= engine().node_size() &&
         space_index_keys_per_nonleaf(node_size) >= kMinKeysPerNode;
}

int16_t Rebuild::check_data_file() {
  FileSlot* slot = &e_.files[d_];
  if (slot->chnacs != kSlotFree) return work_.set(kRebuildInUse, d_);
  // The slot keeps at most 67 characters: a longer name cannot be opened.
  if (dat_.size() > kMaxFileName) return work_.set(kRebuildCannotOpen, d_);
  std::strcpy(slot->name, dat_.c_str());
  slot->hdr = FileHeader{};
  slot->hdr.file_mode = kModePermanent;
  slot->use_stamp = 0;
  // Opened without the header checks: a file left marked by an interrupted rebuild or a
  // compaction is exactly what is to be repaired.
  slot->fd = osopen(slot, kModePermanent);
  if (slot->fd < 0) {
    const bool refused = errno == EACCES || errno == EAGAIN || errno == EPERM;
    return work_.set(refused ? kRebuildAccessRefused : kRebuildCannotOpen, d_);
  }
  opened_ = true;
  int16_t rc = hdrread(slot);
  if (rc != 0) return work_.set(rc, d_);
  FileHeader& h = slot->hdr;
  // The handle was opened permanent, but a close counts it by the header's mode.
  if (counted(h.file_mode)) ++e_.handle_count;
  if (h.record_length != entry_.reclen) {
    print_and_log("\nPanjang rekord di disk = %d; dianggap %d\n", h.record_length, entry_.reclen);
    return work_.set(kRebuildLengthDiffers, d_);
  }
  slot->chnacs = kSlotOpen;
  slot->filnum = d_;
  if (h.version < kOldHeaderVersion) {
    if (!counted(h.file_mode)) ++e_.handle_count;
    h.file_mode = 0;
    h.member_number = 0;
    h.member_count = 0;
    h.node_size = 0;
    h.key_length = 0;
  }
  h.member_count = 0;
  h.member_number = 0;
  if (h.update_flag == kUpdateCompacted) h.update_flag = 0;
  h.extension_size = entry_.datextsiz;
  if ((h.file_mode & kModeVariable) != (entry_.datmode & kModeVariable)) {
    return work_.set(kRebuildModeDiffers, d_);
  }
  if ((h.file_mode & kModeVariable) && misplaces_areas(h.node_size)) {
    print_and_log("\nUkuran node %s = %d, seharusnya %d atau %d; tabel tidak diperbaiki\n",
                  dat_.c_str(), h.node_size, kVarNodeOneSector, kVarNodeMoreSectors);
    return work_.set(kErrNodeSize, d_);
  }
  h.file_type = (h.file_mode & kModeVariable) ? kTypeVariableData : kTypeFixedData;
  // A fixed-length data file has no nodes and no key: a damaged node size or key length
  // would make every later open of the table refuse it.
  if (h.file_type == kTypeFixedData) {
    h.node_size = 0;
    h.key_length = 0;
  }
  slot->use_stamp = inrfil(slot);

  h.version = kEngineVersion;
  h.update_flag = kUpdateRebuilding;
  h.active_count = 0;
  // A read-only flag in the header would refuse the space index every insertion of the rescan,
  // at every repair: the rescan writes through the mode without it, and the close gives the
  // header its mode back.
  const int16_t mode = h.file_mode;
  if (h.file_type == kTypeVariableData) h.file_mode &= ~kModeReadOnly;
  rc = hdrwrite(slot);
  if (rc == 0) rc = h.file_type == kTypeVariableData ? rescan_variable() : rescan_fixed();
  if (rc != 0) return work_.set(rc, d_);
  h.file_mode = mode;
  // The close clears the update flag and writes the header.
  return work_.set(CLSFIL(d_, 0), d_);
}

int16_t Rebuild::rescan_fixed() {
  FileSlot* slot = &e_.files[d_];
  FileHeader& h = slot->hdr;
  const uint16_t length = h.record_length;
  uint32_t p = first_record_position(length);
  h.deleted_head = 0;
  // The deleted chain is a stack: rebuilt in file order, the last deleted record on top. Each
  // record is read once, before the write that links it.
  ChunkReader reader;
  const int64_t size = handle_size(slot->fd);
  WorkProgress rescan(format_message("Memeriksa data %s", dat_.c_str()),
                      size > p ? static_cast<uint64_t>(size - p) / length : 0);
  while (reader.read(slot, static_cast<int32_t>(p), work_.record, length) == 0) {
    rescan.step();
    if (work_.record[0] == kDeletedMark) {
      put32(work_.record + kDeletedLink, h.deleted_head);
      h.deleted_head = p;
      const int16_t rc = posio(kWrite, slot, static_cast<int32_t>(p), work_.record, length);
      if (rc != 0) return rc;
    } else {
      ++h.active_count;
    }
    p += length;
  }
  h.logical_end = h.physical_end = static_cast<int32_t>(p - 1);
  return 0;
}

int16_t Rebuild::rescan_variable() {
  FileSlot* slot = &e_.files[d_];
  FileHeader& h = slot->hdr;
  if (h.node_size > e_.node_size()) return seterr(kErrNodeSize);
  // The space index starts empty.
  h.root = 0;
  h.key_length = 6;
  h.duplicate_flag = 1;
  h.key_type = 0;
  h.active_count = 0;
  const int room = int{h.node_size} - static_cast<int>(kNodeHeaderSize);
  h.bytes_per_node = static_cast<uint16_t>(room);
  h.keys_per_nonleaf = static_cast<int16_t>(space_index_keys_per_nonleaf(h.node_size));
  if (h.keys_per_nonleaf < kMinKeysPerNode) {
    engine_print("\n\nKey length too long for node size. (KMIN_ERR)");
    end_run_on_failure(2, "Key length too long for node size. (KMIN_ERR)");
  }
  h.keys_per_leaf = static_cast<int16_t>(room / 6);
  h.key_bytes_per_leaf = static_cast<int16_t>(6 * (h.keys_per_leaf - 1));

  // Pass 1: old space-index nodes and empty records become free areas, and free neighbours
  // are merged while the merged space fits 16 bits.
  uint8_t area[kAreaHeaderSize];
  uint8_t start_area[kAreaHeaderSize];
  uint32_t p = uint32_t{h.node_size} + kAreaHeaderSize;
  uint32_t start = 0;
  uint16_t previous = 0;
  WorkProgress rescan(format_message("Memeriksa data %s", dat_.c_str()), 0);
  for (;;) {
    rescan.step();
    if (area_read(slot, p, area) != 0) break;
    uint16_t mark = get16(area + kAreaMark);
    const uint16_t space = get16(area + kAreaSpace);
    if (mark == kAreaNode) {
      if (space != h.node_size) return seterr(kErrNodeSize);
      put16(area + kAreaUsed, 0);
      put16(area + kAreaMark, kAreaFree);
      mark = kAreaFree;
      if (area_write(slot, p, area) != 0) return e_.error;
    } else if (mark == kAreaActive) {
      // A record ends within its own area: a used length past its space would take the next
      // area's header as record bytes. The record keeps what its area holds.
      const bool overlong = get16(area + kAreaUsed) > space;
      if (overlong) put16(area + kAreaUsed, space);
      if (get16(area + kAreaUsed) == 0) {
        put16(area + kAreaMark, kAreaFree);
        mark = kAreaFree;
      }
      if ((overlong || mark == kAreaFree) && area_write(slot, p, area) != 0) return e_.error;
    } else if (mark != kAreaFree) {
      break;
    }
    uint16_t start_space = space;
    if (mark == kAreaFree && previous == kAreaFree) {
      if (area_read(slot, start, start_area) != 0) return e_.error;
      if (get16(start_area + kAreaMark) != kAreaFree) enginefatal(kFatalMergeStart);
      start_space = get16(start_area + kAreaSpace);
      if (uint32_t{start_space} + space + kAreaHeaderSize <= kMaxAreaSpace) {
        start_space = static_cast<uint16_t>(start_space + space + kAreaHeaderSize);
        put16(start_area + kAreaSpace, start_space);
        if (area_write(slot, start, start_area) != 0) return e_.error;
      } else {
        start = p;
        start_space = space;
      }
    } else {
      start = p;
    }
    previous = mark;
    p = start + start_space + kAreaHeaderSize;
  }
  h.logical_end = h.physical_end = static_cast<int32_t>(p - kAreaHeaderSize - 1);

  // Pass 2: every free area enters the space index under its space.
  p = uint32_t{h.node_size} + kAreaHeaderSize;
  while (int64_t{p} < int64_t{h.logical_end}) {
    if (area_read(slot, p, area) != 0) return e_.error;
    const uint16_t space = get16(area + kAreaSpace);
    if (get16(area + kAreaMark) == kAreaFree) {
      uint8_t key[6] = {static_cast<uint8_t>(space >> 8), static_cast<uint8_t>(space), 0, 0, 0, 0};
      if (ADDKEY(d_, key, p, 0) != 0) return e_.error;  // the regular insertion
    }
    p += space + kAreaHeaderSize;
  }
  return 0;
}

void Rebuild::progress(int16_t k) {
  const char* name = entry_.pidx[static_cast<size_t>(k)].iname.c_str();
  const std::string line = format_message("Membuat index %s", name);
  work_.loading = line;
  show_line(line.c_str());
  console_write("\n" + line);
  if (FILE* log = run_context().log) {
    std::fprintf(log, "\nMembuat index %s", name);
    std::fflush(log);
  }
}

int16_t Rebuild::rebuild_index_file() {
  const int16_t x = static_cast<int16_t>(d_ + 1);
  const IIDX& def = entry_.pidx[0];
  // The table has no index file until the new one is complete; a scratch file left by an
  // interrupted rebuild is only a part of one.
  remove_name(idx_);
  remove_name(scratch_);
  sync_folder_of(idx_);
  if (IDXMAKE(x, scratch_.c_str(), def.ikeylen, def.ikeytype, def.iallowdup,
              static_cast<int16_t>(n_ - 1), entry_.idxextsiz, entry_.idxmode) != 0) {
    scratch_made_ = e_.error != kErrIndexExists && name_exists(scratch_);
    return work_.set(e_.error, x);
  }
  scratch_made_ = true;
  // The application's users keep their access: the new file takes the owner and permissions of
  // the index file it replaces.
  if (!give_ownership(e_.files[x].fd, owner_)) {
    print_and_log("\nPemilik dan izin %s tidak bisa disamakan dengan file lama: %s\n", idx_.c_str(),
                  system_error_text(errno).c_str());
    return work_.set(kErrIndexCreate, x);
  }
  if (CLSFIL(x, entry_.idxmode) != 0 || FILOPEN(x, scratch_.c_str(), entry_.idxmode) != 0) {
    return work_.set(e_.error, x);
  }
  // Under its scratch name the file needs its nodes on disk only when it is closed.
  begin_building(x);
  const int16_t rc = key_reload(work_, x, d_, dat_.c_str());
  if (rc != 0) return rc;
  return work_.set(CLSFIL(x, 0), x);
}

int16_t Rebuild::rebuild_member(int16_t k) {
  const int16_t x = static_cast<int16_t>(d_ + 1);
  const IIDX& def = entry_.pidx[static_cast<size_t>(k)];
  if (FILOPEN(x, scratch_.c_str(), kModePermanent) != 0) return work_.set(e_.error, x);
  begin_building(x);
  const int16_t members = e_.files[x].hdr.member_count;
  if (k > members) return work_.set(kErrMember, members);
  const int16_t m = static_cast<int16_t>(x + k);
  e_.files[m].chnacs = kSlotReserved;
  if (MEMBMAKE(x, def.ikeylen, def.ikeytype, def.iallowdup, k) != 0) {
    return work_.set(e_.error, x);
  }
  const int16_t rc = key_reload(work_, m, d_, dat_.c_str());
  if (rc != 0) return rc;
  return work_.set(CLSFIL(x, 0), x);
}

int16_t Rebuild::publish_index_file() {
  const int16_t x = static_cast<int16_t>(d_ + 1);
  // The index file takes its name only once every index is loaded and on disk.
  if (!sync_file(scratch_) || !rename_replacing(scratch_, idx_)) {
    print_and_log("\nFile index %s tidak bisa diberi nama %s\n", scratch_.c_str(), idx_.c_str());
    return work_.set(kErrIndexCreate, x);
  }
  scratch_made_ = false;
  sync_folder_of(idx_);
  return 0;
}

void Rebuild::abandon() {
  // Closes the handles and frees the slots and node buffers of the table's file numbers,
  // writing nothing: a data file whose rescan failed keeps its mark on disk.
  const int last = std::min<int>(d_ + (n_ > 0 ? n_ : 0), e_.slot_count - 1);
  discard_file_buffers(d_, static_cast<int16_t>(last));
  for (int i = d_; i <= last; ++i) {
    FileSlot& s = e_.files[i];
    if (s.fd >= 0) osclose(&s);
    s.fd = -1;
    s.chnacs = kSlotFree;
    s.building = false;
  }
  if (scratch_made_) {
    remove_name(scratch_);
    sync_folder_of(scratch_);
  }
}

int16_t Rebuild::run(int16_t mode) {
  // Every check that can refuse the table comes before anything of it is changed.
  int refused_index = -1;
  if (const int16_t s = rebuild_refusal(entry_, mode, &refused_index); s != 0) {
    work_.set(s, refused_index < 0 ? d_ : static_cast<int16_t>(d_ + 1 + refused_index));
  } else {
    work_.area = static_cast<uint8_t*>(mballc(1, kWorkAreaSize));
    if (work_.area == nullptr) return kRebuildNoWorkArea;
    work_.record = static_cast<uint8_t*>(mballc(1, entry_.reclen > 0 ? entry_.reclen : 1));
    if (work_.record == nullptr) {
      mbrelease(work_.area);
      return kRebuildNoRecordBuffer;
    }
    work_.record_size = entry_.reclen;
    entry_.tfilno = d_;

    int16_t rc = check_data_file();
    if (rc == 0 && mode != kRebuildDataOnly) {
      owner_ = ownership_of(idx_);
      if (!owner_.known) owner_ = ownership_of(dat_);
      // From here on the old index file no longer describes the table: the table has none
      // until the new one is complete.
      if (n_ > 0) remove_name(idx_);
      e_.files[d_].serial_field = 0;
      for (int16_t k = 0; rc == 0 && k < n_; ++k) {
        if (SETMEMBER(k, entry_) != 0) {
          rc = work_.set(isam_error().code, isam_error().file);
          break;
        }
        progress(k);
        rc = k == 0 ? rebuild_index_file() : rebuild_member(k);
      }
      if (rc == 0 && n_ > 0) rc = publish_index_file();
      if (rc == 0) work_.code = 0;
    }
    if (rc != 0 && opened_) abandon();
  }
  mbrelease(work_.record);
  mbrelease(work_.area);
  entry_.tfilno = -1;
  setisamerr(work_.code, work_.file);
  return work_.code;
}

}  // namespace

int16_t rebuild_refusal(const IFIL& entry, int16_t mode, int* index) {
  if (index != nullptr) *index = -1;
  // The deleted mark and the chain link of a fixed-length record need 5 bytes.
  if (!(entry.datmode & kModeVariable) && entry.reclen < kMinRecordLength) {
    print_and_log("\nPanjang rekord %s = %d terlalu pendek (minimal %d); tabel tidak diperbaiki\n",
                  entry.tblname.c_str(), entry.reclen, kMinRecordLength);
    return kRebuildRecordTooShort;
  }
  if (mode == kRebuildDataOnly || entry.noofidx <= 0) return 0;
  if (entry.pidx.size() < static_cast<size_t>(entry.noofidx)) {
    print_and_log("\nDefinisi index %s belum dibaca; index tidak dibuat\n", entry.tblname.c_str());
    return kRebuildNoDefinition;
  }
  for (int k = 0; k < entry.noofidx; ++k) {
    KeyDescription desc;
    std::string reason;
    if (const int16_t s = describe_index(entry, k, desc, reason); s != 0) {
      if (index != nullptr) *index = k;
      return s;
    }
  }
  return 0;
}

std::string rebuild_index_scratch(const std::string& index_name) {
  return index_name + ".baru";
}

std::string transfer_failure(int16_t status) {
  const EngineState& e = engine();
  if ((status != kErrRead && status != kErrWrite) || e.failed_file.empty()) return "";
  std::string why;
  if (e.failed_errno != 0) {
    why = system_error_text(e.failed_errno);
  } else {
    why = status == kErrRead ? "file terlalu pendek" : "tidak semua byte tertulis";
  }
  return "file " + e.failed_file +
         (status == kErrRead ? " tidak bisa dibaca: " : " tidak bisa ditulis: ") + why;
}

int16_t REBUILD(IFIL& entry, int16_t mode) {
  engine().failed_file.clear();
  engine().failed_errno = 0;
  if (GETSETNO(entry) < 0) return kRebuildInUse;
  Rebuild rebuild(entry, entry.datfilno);
  return rebuild.run(mode);
}
