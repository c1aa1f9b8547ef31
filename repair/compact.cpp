#include "repair/compact.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dictionary/fileset.h"
#include "engine/engine.h"

namespace {

// The compaction's own engine: node buffers, file slots, sectors per node.
constexpr int16_t kBuffers = 15;
constexpr int16_t kSlots = 64;
constexpr int16_t kSectors = 8;
// Engine file numbers: the old file under its temporary name, and the new file.
constexpr int16_t kOldFile = 0;
constexpr int16_t kNewFile = 1;

CompactHook g_hook = nullptr;

void reach(CompactPoint point, uint32_t copied) {
  if (g_hook != nullptr) g_hook(point, copied);
}

// Gives a file a new name that no file has: an existing target is never replaced, since it
// may be the only complete copy of a table. Where the file system lacks the no-replace rename,
// a hard link and the removal of the old name do the same.
bool rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from, to) != 0) return false;
  return ::unlink(from) == 0;
}

// Makes the names in the folder of path durable (a rename, a creation or a removal).
bool sync_folder(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Puts the old file back under its own name.
void give_back(const std::string& temp, const char* path) {
  if (!rename_no_replace(temp.c_str(), path)) {
    std::printf("\nCould not rename %s to %s\n", temp.c_str(), path);
  }
  sync_folder(path);
}

// Releases the compaction's engine through the ISAM layer; reports a failed close.
void release_isam() {
  if (CLSISAM() != 0) {
    std::printf("\n\nCould not close isam. Error codes %d %d", isam_error().code,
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
  if (created) ::unlink(name.c_str());
}

int16_t fail_copy(int16_t result, const std::string& name, bool created, void* buffer) {
  discard_new_file(name, created);
  mbrelease(buffer);
  return result;
}

}  // namespace

std::string compaction_temporary(const std::string& path) {
  return "t" + path;
}

std::string compaction_scratch(const std::string& path) {
  return path + ".baru";
}

bool compaction_left_over(const std::string& table) {
  const std::string temp = compaction_temporary(table + ".dat");
  return ::access(temp.c_str(), F_OK) == 0 || errno != ENOENT;
}

void set_compact_hook(CompactHook hook) {
  g_hook = hook;
}

int16_t compact_copy(const char* path, const IFIL& entry) {
  EngineState& e = engine();
  const FileHeader& old = e.files[kOldFile].hdr;
  const uint16_t length = old.record_length;
  const int16_t mode = static_cast<int16_t>(old.file_mode & ~kModeVariable);
  if (entry.reclen != length) {
    std::printf("\nPanjang rekord di disk = %d, sementara dianggap %d\n", length, entry.reclen);
    return kCopyLengthDiffers;
  }
  auto* buffer = static_cast<uint8_t*>(mballc(1, length));
  if (buffer == nullptr) {
    std::fputs("\nCould not allocate space for record buffer\n", stdout);
    return kCopyNoBuffer;
  }

  // The new file is made under a scratch name and marked as being filled before it takes the
  // table's name, so that the name never shows a clean table that is not complete. The
  // exclusive open's lock then keeps other programs out of it until it is closed.
  FileSlot& fresh = e.files[kNewFile];
  const std::string scratch = compaction_scratch(path);
  std::string name = scratch;  // where the new file is now
  bool created = true;
  bool made = DATMAKE(kNewFile, scratch.c_str(), length, old.extension_size, mode) == 0;
  if (!made) {
    // Only a file that was not there before is ours to remove.
    created = e.error != kErrDataExists && ::access(scratch.c_str(), F_OK) == 0;
  } else {
    fresh.hdr.update_flag = kUpdateFilling;
    made = hdrwrite(&fresh) == 0 && rename_no_replace(scratch.c_str(), path);
  }
  if (made) {
    name = path;
    std::snprintf(fresh.name, sizeof fresh.name, "%s", path);
    osclose(&fresh);
    fresh.fd = osopen(&fresh, mode);
    made = fresh.fd >= 0;
  }
  if (!made) {
    std::printf("\nCould not create data file %s\n", path);
    return fail_copy(kCopyCannotCreate, name, created, buffer);
  }
  reach(CompactPoint::kCreated, 0);

  uint32_t dropped = 0;
  uint32_t copied = 0;
  for (uint32_t p = first_record_position(length);; p += length) {
    // The copy ends at the logical end. A record that cannot be read is no end: the records
    // after it would be lost with the old file.
    const int16_t read = RECREAD(kOldFile, p, buffer);
    if (read == kErrPastEnd) break;
    if (read != 0) {
      std::printf("\nCould not read record at %lu\n", static_cast<unsigned long>(p));
      return fail_copy(kCopyCannotRead, name, created, buffer);
    }
    if (buffer[0] == kDeletedMark) {
      ++dropped;
      continue;
    }
    const uint32_t q = RECALLOC(kNewFile);
    if (q == 0) {
      std::fputs("\nCould not get new record\n", stdout);
      return fail_copy(kCopyNoRecord, name, created, buffer);
    }
    if (WRTREC(kNewFile, q, buffer) != 0) {
      std::fputs("\nCould not write new record\n", stdout);
      return fail_copy(kCopyCannotWrite, name, created, buffer);
    }
    RECLOCK(kNewFile, 0, q);
    reach(CompactPoint::kRecordCopied, ++copied);
  }

  // The serial numbers handed out so far stay handed out.
  fresh.hdr.update_flag = dropped > 0 ? kUpdateCompacted : 0;
  fresh.hdr.serial_number = old.serial_number;
  e.error = 0;
  if (hdrwrite(&fresh) != 0 || ::fsync(fresh.fd) != 0) {
    std::fputs("\nCould not write new header record at close\n", stdout);
    return fail_copy(kCopyCannotWriteHeader, name, created, buffer);
  }
  reach(CompactPoint::kHeaderWritten, copied);
  // Closed directly: CLSFIL would clear the update flag and write the header again.
  const int closed = osclose(&fresh);
  fresh.fd = -1;
  if (closed < 0) {
    std::fputs("\nCould not close temporary file\n", stdout);
    return fail_copy(kCopyCannotClose, name, created, buffer);
  }
  fresh.chnacs = kSlotFree;

  if (dropped > 0) {
    std::printf("\n%ld rekord kosong %s dihapus.\n", static_cast<long>(dropped), path);
  } else {
    std::printf("\nTidak ada rekord kosong %s dimampatkan\n", path);
  }
  mbrelease(buffer);
  return 0;
}

int16_t compact(const char* path, const IFIL& entry) {
  const std::string temp = compaction_temporary(path);
  // The old file keeps the table's records under its temporary name until the new file is
  // complete and on disk.
  if (!rename_no_replace(path, temp.c_str())) {
    std::printf("\nCould not rename %s to %s\n", path, temp.c_str());
    return kCompactCannotOpen;
  }
  sync_folder(path);
  reach(CompactPoint::kRenamed, 0);

  if (INTREE(kBuffers, kSlots, kSectors) != 0) {
    std::fputs("\nNot enough memory space for INTREE\n", stdout);
    give_back(temp, path);
    return kCompactNoEngine;
  }
  if (FILOPEN(kOldFile, temp.c_str(), kModePermanent) != 0) {
    const int16_t error = engine().error;
    give_back(temp, path);
    if (error == kErrCompacted) {
      release_isam();
      return kCompactMarked;
    }
    std::printf("\nCould not properly open %s\n", path);
    return kCompactCannotOpen;
  }

  bool copied = false;
  const int16_t type = engine().files[kOldFile].hdr.file_type;
  if (type != kTypeFixedData) {
    std::printf("\nUnknown file type (%d)\nCall your vendor\n", type);
  } else {
    copied = compact_copy(path, entry) == 0;
  }
  if (CLSFIL(kOldFile, engine().files[kOldFile].hdr.file_mode) != 0) {
    std::printf("compact: Gagal pada CLSFIL err = %d\n", engine().error);
  }
  release_isam();

  if (!copied) {
    give_back(temp, path);
    return 0;
  }
  // The new file and its name are on disk before the old file goes; otherwise the old file
  // stays, and the next run leaves the table alone until someone has looked.
  if (!sync_folder(path)) {
    std::printf("\nCould not sync the folder of %s; %s is kept\n", path, temp.c_str());
    return 0;
  }
  if (::unlink(temp.c_str()) != 0) {
    std::printf("\nCould not remove %s\n", temp.c_str());
    return 0;
  }
  sync_folder(path);
  reach(CompactPoint::kRemoved, 0);
  return 0;
}
