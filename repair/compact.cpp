#include "repair/compact.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/fileset.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "runtime/runtime.h"
#include "runtime/work_progress.h"

namespace {

// The compaction's own engine: node buffers, file slots, sectors per node.
constexpr int16_t kBuffers = 15;
constexpr int16_t kSlots = 64;
constexpr int16_t kSectors = 8;
// Engine file numbers: the old file under its temporary name, and the new file.
constexpr int16_t kOldFile = 0;
constexpr int16_t kNewFile = 1;

CompactHook g_hook = nullptr;
// The bytes of the new file gathered before one write.
constexpr size_t kBlockBytes = size_t{2} << 20;
size_t g_block_bytes = kBlockBytes;
std::string g_failure;

void reach(CompactPoint point, uint32_t copied) {
  if (g_hook != nullptr) g_hook(point, copied);
}

// Keeps why the table was not compacted: the report's words and, when the system gave one,
// its reason.
void failed_because(const char* what, int error) {
  g_failure = what;
  if (error != 0) g_failure += ": " + system_error_text(error);
}

// Removes one of the compaction's files, which carries the table's permissions: on Windows a
// read-only one is made writable first, as Windows removes no read-only file.
bool remove_file(const std::string& path) {
  return make_removable(path) && remove_name(path);
}

// Reads the first kHeaderSize bytes of a file; false (errno set where the system gave a
// reason) when it has no whole header.
bool read_header_image(const std::string& path, uint8_t (&image)[kHeaderSize]) {
  const int fd = open_read_only(path);
  if (fd < 0) return false;
  const bool whole = read_at(fd, 0, image, kHeaderSize) == static_cast<long>(kHeaderSize);
  const int error = errno;
  close_handle(fd);
  errno = error;
  return whole;
}

// Puts the old file back under its own name, with the header it had: the open stores its own
// mode in the header, and nothing of a file whose compaction failed may change.
void give_back(const CompactionFiles& f, const uint8_t (&original)[kHeaderSize]) {
  uint8_t now[kHeaderSize];
  if (read_header_image(f.temp, now) && std::memcmp(now, original, kHeaderSize) != 0) {
    const int fd = open_read_write(f.temp);
    const bool restored =
        fd >= 0 && write_some_at(fd, 0, original, kHeaderSize) == static_cast<long>(kHeaderSize) &&
        sync_handle(fd);
    const int error = errno;
    if (fd >= 0) close_handle(fd);
    if (!restored) {
      console_printf("\nCould not restore the header of %s\n", f.temp.c_str());
      if (g_failure.empty()) failed_because("the old file's header could not be restored", error);
    }
  }
  if (!rename_no_replace(f.temp, f.table)) {
    const int error = errno;
    console_printf("\nCould not rename %s to %s\n", f.temp.c_str(), f.table.c_str());
    if (g_failure.empty()) failed_because("the old file could not take its name back", error);
  }
  sync_folder_of(f.table);
}

// Releases the compaction's engine through the ISAM layer; reports a failed close.
void release_isam() {
  if (CLSISAM() != 0) {
    console_printf("\n\nCould not close isam. Error codes %d %d", isam_error().code,
                   isam_error().file);
  }
}

// The new file of a failed copy: its handle is closed and the file removed, so that only the
// old file can take the table's name again.
void discard_new_file(const std::string& name, bool created) {
  FileSlot& fresh = engine().files[kNewFile];
  if (fresh.fd >= 0) osclose(&fresh);
  fresh.fd = -1;
  fresh.chnacs = kSlotFree;
  if (created) remove_file(name);
}

int16_t fail_copy(int16_t result, const std::string& name, bool created, void* buffer) {
  discard_new_file(name, created);
  mbrelease(buffer);
  return result;
}

// Whether a file under the new file's scratch name is the start of one. It never holds a
// record: records are copied only once it has the table's name. So it is the zeros of a header
// area not yet written, a header still marked as being filled, or a file that ends before its
// first record.
bool is_unfinished_scratch(const std::string& scratch) {
  // The largest header area: the first record of the longest record.
  constexpr int64_t kMaxHeaderArea = 65535;
  const int fd = open_read_only(scratch);
  if (fd < 0) return false;
  const int64_t size = handle_size(fd);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp<int64_t>(size, 0, kMaxHeaderArea)));
  const long got = read_at(fd, 0, bytes.data(), bytes.size());
  close_handle(fd);
  if (size < 0 || size > kMaxHeaderArea || got != static_cast<long>(bytes.size())) return false;
  if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) return true;
  if (bytes.size() < kHeaderSize) return false;
  FileHeader h{};
  decode_header(bytes.data(), h);
  if (h.version != kEngineVersion || h.file_type != kTypeFixedData ||
      h.record_length < kMinRecordLength) {
    return false;
  }
  return h.update_flag == kUpdateFilling || size <= first_record_position(h.record_length);
}

// A fixed-length data file read slot by slot, for the recovery's comparison.
class SlotFile {
 public:
  explicit SlotFile(const std::string& path) : fd_(open_read_only(path)) {
    if (fd_ < 0) return;
    uint8_t image[kHeaderSize];
    size_ = handle_size(fd_);
    if (read_at(fd_, 0, image, sizeof image) == static_cast<long>(kHeaderSize)) {
      decode_header(image, hdr_);
      ok_ = true;
    }
  }
  ~SlotFile() { close(); }
  SlotFile(const SlotFile&) = delete;
  SlotFile& operator=(const SlotFile&) = delete;

  // Closes the file before its name is removed or changed: Windows does neither to an open
  // file.
  void close() {
    if (fd_ >= 0) close_handle(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  const FileHeader& hdr() const { return hdr_; }
  int64_t size() const { return size_; }
  // Reads the record slot at p; false at the file's end or on a read error.
  bool read(int64_t p, std::vector<uint8_t>& slot) {
    return read_at(fd_, p, slot.data(), slot.size()) == static_cast<long>(slot.size());
  }

 private:
  int fd_;
  bool ok_ = false;
  FileHeader hdr_{};
  int64_t size_ = 0;
};

// Whether a data file is a fixed-length table of this record length that the engine wrote.
bool is_fixed_table(const SlotFile& file, uint16_t reclen) {
  const FileHeader& h = file.hdr();
  return file.ok() && h.version == kEngineVersion && h.file_type == kTypeFixedData &&
         h.record_length == reclen && reclen >= kMinRecordLength;
}

// Whether the new file is the finished copy of the old: its final header written, and its
// records, up to its logical end, exactly the old file's active records in their order.
bool is_finished_copy(SlotFile& fresh, SlotFile& old, uint16_t reclen) {
  const FileHeader& h = fresh.hdr();
  if (h.update_flag != 0 && h.update_flag != kUpdateCompacted) return false;
  const int64_t first = first_record_position(reclen);
  if (h.logical_end < first - 1 || (h.logical_end + 1 - first) % reclen != 0 ||
      h.logical_end >= fresh.size() || h.deleted_head != 0) {
    return false;
  }
  std::vector<uint8_t> a(reclen);
  std::vector<uint8_t> b(reclen);
  int64_t q = first;
  for (int64_t p = first; p + reclen <= old.size(); p += reclen) {
    if (!old.read(p, a)) return false;
    if (a[0] == kDeletedMark) continue;
    if (q > h.logical_end || !fresh.read(q, b) || a != b) return false;
    q += reclen;
  }
  return q == int64_t{h.logical_end} + 1;
}

// What the files of an interrupted compaction hold.
enum class Found {
  kUnclear,          // something no compaction of ours leaves
  kOldOnly,          // the old file under its temporary name, no new file
  kCopyBeingFilled,  // beside it a new file still being filled
  kFinishedCopy,     // beside it the finished new file
};

// Reads the old file (temporary name) and the new one (the table's name). Both are closed
// again when it returns: Windows removes or renames no open file.
Found examine(const CompactionFiles& f, uint16_t reclen) {
  SlotFile old(f.temp);
  // Alone, the old file goes back whatever its kind: an earlier compaction also set aside
  // files it then refused (a variable-length one), and the table's name is free for it.
  if (!name_exists(f.table)) {
    return errno == ENOENT && old.ok() && old.hdr().record_length == reclen ? Found::kOldOnly
                                                                            : Found::kUnclear;
  }
  if (!is_fixed_table(old, reclen)) return Found::kUnclear;
  SlotFile fresh(f.table);
  if (!is_fixed_table(fresh, reclen)) return Found::kUnclear;
  if (fresh.hdr().update_flag == kUpdateFilling) return Found::kCopyBeingFilled;
  return is_finished_copy(fresh, old, reclen) ? Found::kFinishedCopy : Found::kUnclear;
}

std::string unclear_report(const CompactionFiles& f, const std::string& table) {
  return format_message(
      "File %s sisa compact yang terputus masih ada bersama %s, %s tidak direbuild: simpan "
      "yang lengkap sebagai %s, hapus yang lain, lalu ulangi",
      f.temp.c_str(), f.table.c_str(), table.c_str(), f.table.c_str());
}

}  // namespace

bool compaction_left_over(const std::string& table) {
  const std::string temp = compaction_files(table + ".dat").temp;
  return name_exists(temp) || errno != ENOENT;
}

Recovery recover_compaction(const std::string& table, uint16_t reclen) {
  const CompactionFiles f = compaction_files(table + ".dat");
  Recovery r;
  if (!name_exists(f.temp)) {
    if (errno != ENOENT) {
      r.outcome = LeftOver::kUnclear;
      r.report = unclear_report(f, table);
      return r;
    }
    // The start of a new file that never received a record: nothing of the table is in it.
    if (name_exists(f.scratch) && is_unfinished_scratch(f.scratch) && remove_file(f.scratch)) {
      sync_folder_of(f.scratch);
      r.outcome = LeftOver::kUndone;
      r.report = format_message("File %s sisa compact yang terputus dihapus", f.scratch.c_str());
    }
    return r;
  }
  r.outcome = LeftOver::kUnclear;
  r.report = unclear_report(f, table);
  const Found found = examine(f, reclen);
  if (found == Found::kUnclear) return r;
  if (found == Found::kFinishedCopy) {
    // The copy is complete: the compaction ends as it would have.
    if (!remove_file(f.temp)) return r;
    if (name_exists(f.scratch) && is_unfinished_scratch(f.scratch)) remove_file(f.scratch);
    sync_folder_of(f.table);
    r.outcome = LeftOver::kFinished;
    r.report = format_message("Compact %s yang terputus diselesaikan: %s dihapus", table.c_str(),
                              f.temp.c_str());
    return r;
  }
  // A copy still being filled: the old file holds every record.
  if (found == Found::kCopyBeingFilled && !remove_file(f.table)) return r;
  if (name_exists(f.scratch) && is_unfinished_scratch(f.scratch)) remove_file(f.scratch);
  if (!rename_no_replace(f.temp, f.table)) return r;
  sync_folder_of(f.table);
  r.outcome = LeftOver::kUndone;
  r.report = format_message("Compact %s yang terputus dibatalkan: %s kembali menjadi %s",
                            table.c_str(), f.temp.c_str(), f.table.c_str());
  return r;
}

const std::string& compact_failure() {
  return g_failure;
}

void set_compact_hook(CompactHook hook) {
  g_hook = hook;
}

void set_compact_block_bytes(size_t bytes) {
  g_block_bytes = bytes != 0 ? bytes : kBlockBytes;
}

int16_t compact_copy(const char* path, const IFIL& entry) {
  EngineState& e = engine();
  FileSlot& old_slot = e.files[kOldFile];
  const FileHeader& old = old_slot.hdr;
  const uint16_t length = old.record_length;
  const int16_t mode = static_cast<int16_t>(old.file_mode & ~kModeVariable);
  if (entry.reclen != length) {
    console_printf("\nPanjang rekord di disk = %d, sementara dianggap %d\n", length, entry.reclen);
    failed_because("the record length differs from the dictionary's", 0);
    return kCopyLengthDiffers;
  }
  // The image of the new file's next bytes: whole records, a few MB.
  const size_t slot = std::max<size_t>(length, 1);
  const size_t capacity = std::max<size_t>(g_block_bytes / slot, 1) * slot;
  auto* block = static_cast<uint8_t*>(mballc(1, capacity));
  if (block == nullptr) {
    console_write("\nCould not allocate space for record buffer\n");
    failed_because("Could not allocate space for record buffer", 0);
    return kCopyNoBuffer;
  }

  // The new file is made under a scratch name, with the old file's owner and permissions, and
  // marked as being filled before it takes the table's name, so that the name never shows a
  // clean table that is not complete. It is closed while it takes the name, as Windows renames
  // no open file; the exclusive open's lock then keeps other programs out of it until it is
  // closed.
  const CompactionFiles f = compaction_files(path);
  FileSlot& fresh = e.files[kNewFile];
  std::string name = f.scratch;  // where the new file is now
  bool created = true;
  errno = 0;
  bool made = DATMAKE(kNewFile, f.scratch.c_str(), length, old.extension_size, mode) == 0;
  if (!made) {
    // Only a file that was not there before is ours to remove.
    created = e.error != kErrDataExists && name_exists(f.scratch);
  } else {
    fresh.hdr.update_flag = kUpdateFilling;
    made = give_ownership(fresh.fd, ownership_of(f.temp)) && hdrwrite(&fresh) == 0;
    const bool closed = osclose(&fresh) == 0;
    fresh.fd = -1;
    made = made && closed && rename_no_replace(f.scratch, f.table);
  }
  if (made) {
    name = f.table;
    std::snprintf(fresh.name, sizeof fresh.name, "%s", f.table.c_str());
    fresh.fd = osopen(&fresh, mode);
    made = fresh.fd >= 0;
  }
  if (!made) {
    failed_because("Could not create data file", errno);
    console_printf("\nCould not create data file %s\n", path);
    return fail_copy(kCopyCannotCreate, name, created, block);
  }
  reach(CompactPoint::kCreated, 0);

  // Every whole record slot up to the file's end is read, whatever the header's logical end
  // says: a damaged header must not lose the records after it. Past the logical end, a slot
  // marked deleted is space the file was grown by ahead of need; any other slot is a record.
  // The records are gathered, in their new places, in an image of the new file's next bytes
  // and written a block at a time; the header grows record by record exactly as RECALLOC
  // grows it, so that the file's ends, and the space filled ahead of need, are those of a
  // record-by-record copy.
  const int64_t size = handle_size(old_slot.fd);
  const int64_t end = std::min<int64_t>(size, INT32_MAX);
  const int64_t first = first_record_position(length);
  const uint64_t slots = end > first ? static_cast<uint64_t>(end - first) / length : 0;
  WorkProgress progress(format_message("Memampatkan %s", path), slots);
  uint32_t dropped = 0;
  uint32_t copied = 0;
  bool moved = false;  // a record has a new position: the indexes no longer match
  FileHeader& h = fresh.hdr;
  int64_t block_at = first;  // where the image's first byte goes
  size_t held = 0;           // bytes of the image
  // Writes the image; the engine error code and errno tell why when it fails.
  auto flush = [&]() {
    if (held == 0) return true;
    errno = 0;
    if (posio_at(kWrite, &fresh, static_cast<int32_t>(block_at), block,
                 static_cast<uint32_t>(held)) != 0) {
      return false;
    }
    block_at += static_cast<int64_t>(held);
    held = 0;
    reach(CompactPoint::kBlockWritten, copied);
    return true;
  };
  auto write_failed = [&]() {
    failed_because("Could not write new record", errno);
    console_write("\nCould not write new record\n");
    return fail_copy(kCopyCannotWrite, name, created, block);
  };
  ChunkReader reader;
  for (int64_t p = first; p + length <= end; p += length) {
    progress.step();
    uint8_t* record = block + held;
    errno = 0;
    if (reader.read(&old_slot, static_cast<int32_t>(p), record, length) != 0) {
      failed_because("Could not read record", errno);
      console_printf("\nCould not read record at %lu\n", static_cast<unsigned long>(p));
      return fail_copy(kCopyCannotRead, name, created, block);
    }
    if (record[0] == kDeletedMark) {
      if (p <= old.logical_end) ++dropped;
      continue;
    }
    // The new file grows only here, so its next record's place is the image's next byte.
    errno = 0;
    const Growth g = grow_ends(h, length);
    if (!g.grown || int64_t{g.position} != block_at + static_cast<int64_t>(held)) {
      failed_because("Could not get new record", errno);
      console_write("\nCould not get new record\n");
      return fail_copy(kCopyNoRecord, name, created, block);
    }
    ++h.active_count;
    ++h.serial_number;
    held += length;
    moved = moved || g.position != p;
    reach(CompactPoint::kRecordCopied, ++copied);
    if (held + length > capacity && !flush()) return write_failed();
  }
  if (size < 0) {
    failed_because("Could not read record", errno);
    console_printf("\nCould not read record at %lu\n", static_cast<unsigned long>(first));
    return fail_copy(kCopyCannotRead, name, created, block);
  }
  // The space grown ahead of need behind the last record reads as 0xFF.
  if (!flush() || fill_ones(&fresh, int64_t{h.logical_end} + 1, h.physical_end) != 0) {
    return write_failed();
  }

  // The serial numbers handed out so far stay handed out. The records are on disk before the
  // header that ends the mark of a file being filled.
  fresh.hdr.update_flag = dropped > 0 || moved ? kUpdateCompacted : 0;
  fresh.hdr.serial_number = old.serial_number;
  e.error = 0;
  errno = 0;
  if (!sync_handle(fresh.fd) || hdrwrite(&fresh) != 0 || !sync_handle(fresh.fd)) {
    failed_because("Could not write new header record at close", errno);
    console_write("\nCould not write new header record at close\n");
    return fail_copy(kCopyCannotWriteHeader, name, created, block);
  }
  reach(CompactPoint::kHeaderWritten, copied);
  // Closed directly: CLSFIL would clear the update flag and write the header again.
  const int closed = osclose(&fresh);
  fresh.fd = -1;
  if (closed < 0) {
    failed_because("Could not close temporary file", errno);
    console_write("\nCould not close temporary file\n");
    return fail_copy(kCopyCannotClose, name, created, block);
  }
  fresh.chnacs = kSlotFree;

  if (dropped > 0) {
    console_printf("\n%ld rekord kosong %s dihapus.\n", static_cast<long>(dropped), path);
  } else {
    console_printf("\nTidak ada rekord kosong %s dimampatkan\n", path);
  }
  mbrelease(block);
  return 0;
}

int16_t compact(const char* path, const IFIL& entry) {
  g_failure.clear();
  finish_releases();  // an earlier table's old file: one release at a time
  const CompactionFiles f = compaction_files(path);
  if (INTREE(kBuffers, kSlots, kSectors) != 0) {
    console_write("\nNot enough memory space for INTREE\n");
    failed_because("Not enough memory space for INTREE", 0);
    return kCompactNoEngine;
  }
  // What the open of the old file will find is known before the file is set aside: a file
  // whose compaction is refused keeps its name and every byte of it.
  uint8_t original[kHeaderSize];
  errno = 0;
  if (!read_header_image(f.table, original)) {
    failed_because("Could not properly open", errno);
    console_printf("\nCould not properly open %s\n", path);
    return kCompactCannotOpen;
  }
  FileHeader before{};
  decode_header(original, before);
  if (const int16_t refusal = header_refusal(before, engine().node_size()); refusal != 0) {
    if (refusal == kErrCompacted) {
      failed_because(
          "file sudah dimampatkan dan menunggu index-nya dibangun ulang (dtapprbl tanpa -c)", 0);
      release_isam();
      return kCompactMarked;
    }
    if (refusal == kErrNodeSize) report_node_size_refusal(path);
    g_failure = format_message("Could not properly open (kesalahan %d)", refusal);
    console_printf("\nCould not properly open %s\n", path);
    return kCompactCannotOpen;
  }
  if (before.file_type != kTypeFixedData) {
    console_printf("\nUnknown file type (%d)\nCall your vendor\n", before.file_type);
    // A table of variable-length records is never compacted: for it nothing failed.
    if (before.file_type != kTypeVariableData || !(entry.datmode & kModeVariable)) {
      g_failure = format_message("Unknown file type (%d)", before.file_type);
    }
    release_isam();
    return 0;
  }

  // The old file keeps the table's records under its temporary name until the new file is
  // complete and on disk.
  if (!rename_no_replace(f.table, f.temp)) {
    failed_because("the data file could not take its temporary name", errno);
    console_printf("\nCould not rename %s to %s\n", f.table.c_str(), f.temp.c_str());
    return kCompactCannotOpen;
  }
  sync_folder_of(f.table);
  reach(CompactPoint::kRenamed, 0);

  errno = 0;
  if (FILOPEN(kOldFile, f.temp.c_str(), kModePermanent) != 0) {
    const int16_t error = engine().error;
    failed_because("Could not properly open", errno);
    give_back(f, original);
    if (error == kErrCompacted) {
      release_isam();
      return kCompactMarked;
    }
    console_printf("\nCould not properly open %s\n", path);
    return kCompactCannotOpen;
  }

  bool copied = false;
  const int16_t type = engine().files[kOldFile].hdr.file_type;
  if (type != kTypeFixedData) {
    // The file changed after its header was read.
    console_printf("\nUnknown file type (%d)\nCall your vendor\n", type);
    g_failure = format_message("Unknown file type (%d)", type);
  } else {
    copied = compact_copy(path, entry) == 0;
  }
  if (CLSFIL(kOldFile, engine().files[kOldFile].hdr.file_mode) != 0) {
    console_printf("compact: Gagal pada CLSFIL err = %d\n", engine().error);
  }
  release_isam();

  if (!copied) {
    give_back(f, original);
    return 0;
  }
  // The new file and its name are on disk before the old file goes; otherwise the old file
  // stays, and the next run finishes the compaction.
  if (!sync_folder_of(f.table)) {
    failed_because("the folder could not be written to disk", errno);
    console_printf("\nCould not sync the folder of %s; %s is kept\n", path, f.temp.c_str());
    return 0;
  }
  // The old file's name goes now; its space, whose release can take as long as the copy's
  // writing, is given back while the rebuild goes on.
  if (!make_removable(f.temp) || !remove_name_release_later(f.temp)) {
    failed_because("the old file could not be removed", errno);
    console_printf("\nCould not remove %s\n", f.temp.c_str());
    return 0;
  }
  sync_folder_of(f.table);
  reach(CompactPoint::kRemoved, 0);
  return 0;
}
