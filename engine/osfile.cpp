#include "engine/osfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/errors.h"
#include "engine/header.h"
#include "engine/instance.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "runtime/runtime.h"

namespace {

// The ways the engine opens a file.
enum class OpenMode {
  kReadWrite,
  kReadOnly,
  kCreate,  // a new file for writing only, its owner's alone; an existing file is refused
};

int sys_open(const char* name, OpenMode mode) {
  ++engine().os.opens;
  switch (mode) {
    case OpenMode::kReadOnly:
      return open_read_only(name);
    case OpenMode::kCreate:
      return create_owner_file(name);
    case OpenMode::kReadWrite:
      break;
  }
  return open_read_write(name);
}

// Opens; when that fails for a reason other than a missing or existing file, closes the
// least recently used file virtually and, if one was closed, tries once more.
int open_with_retry(const char* name, OpenMode mode) {
  int fd = sys_open(name, mode);
  if (fd >= 0 || errno == ENOENT || errno == EEXIST) return fd;
  const int saved = errno;
  if (lruclose() == 1) return sys_open(name, mode);
  errno = saved;
  return -1;
}

// Closes a handle of a failed open, keeping the errno that tells why it failed.
void close_failed(int fd) {
  const int saved = errno;
  ++engine().os.closes;
  close_handle(fd);
  errno = saved;
}

// Reads or writes exactly len bytes at the handle's position; the count transferred.
long transfer(int direction, int fd, uint8_t* buf, uint32_t len, long* last) {
  uint32_t done = 0;
  *last = 0;
  while (done < len) {
    long r;
    if (direction == kRead) {
      ++engine().os.reads;
      r = read_some(fd, buf + done, len - done);
    } else {
      ++engine().os.writes;
      r = write_some(fd, buf + done, len - done);
    }
    *last = r;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<uint32_t>(r);
  }
  return static_cast<long>(done);
}

// Runs the external uncompress on a ".Z" file, the name passed as its own argument.
void uncompress_file(const std::string& zname) {
  status_message(format_message("Sedang membuka %s...", zname.c_str()));
  // A name beginning with "-" would read as an option: pass it as a path in this folder.
  const std::string arg = zname.starts_with("-") ? "./" + zname : zname;
  run_program({"uncompress", arg});
}

}  // namespace

int osopen(FileSlot* slot, int16_t mode) {
  EngineState& e = engine();
  slot->sekpos = 0;
  const OpenMode how = (mode & kModeReadOnly) ? OpenMode::kReadOnly : OpenMode::kReadWrite;
  const bool permanent = (mode & kModePermanent) != 0;
  if (!permanent && e.handle_count >= kHandleLimit) lruclose();

  int fd = sys_open(slot->name, how);
  if (fd < 0) {
    std::string path = slot->name;
    if (!path_probe(path)) {
      std::string zname = path + ".Z";
      if (path_probe(zname)) uncompress_file(zname);
    }
    fd = open_with_retry(path.c_str(), how);
    if (fd < 0) return -1;
  }

  if (!(mode & (kModeShared | kModeReadOnly))) {
    // The exclusive open: a lock from offset 64 to the end of the file and beyond.
    ++e.os.seeks;
    seek_handle(fd, static_cast<int64_t>(kHeaderSize));
    slot->sekpos = static_cast<int32_t>(kHeaderSize);
    if (lock_range(fd, static_cast<int64_t>(kHeaderSize), 0) == LockResult::kRefused) {
      close_failed(fd);  // errno tells "held by another program" from "missing"
      return -1;
    }
  } else {
    uint8_t image[kHeaderSize];
    long last = 0;
    if (transfer(kRead, fd, image, kHeaderSize, &last) != static_cast<long>(kHeaderSize)) {
      close_failed(fd);
      errno = EIO;  // a file shorter than its header
      return -1;
    }
    decode_header(image, slot->hdr);
    slot->sekpos = static_cast<int32_t>(kHeaderSize);
  }
  if (!permanent) ++e.handle_count;
  return fd;
}

int oscreate(FileSlot* slot) {
  EngineState& e = engine();
  slot->sekpos = 0;
  const bool permanent = (slot->hdr.file_mode & kModePermanent) != 0;
  if (!permanent && e.handle_count >= kHandleLimit) lruclose();
  // Never truncates: an existing file is left as it is and the create fails.
  int fd = open_with_retry(slot->name, OpenMode::kCreate);
  if (fd < 0) return -1;
  ++e.os.closes;
  close_handle(fd);
  fd = open_with_retry(slot->name, OpenMode::kReadWrite);
  if (fd >= 0 && !permanent) ++e.handle_count;
  return fd;
}

int osclose(FileSlot* slot) {
  EngineState& e = engine();
  if (!(slot->hdr.file_mode & kModePermanent)) --e.handle_count;
  ++e.os.closes;
  const int saved = errno;
  if (!close_handle(slot->fd)) return -1;
  errno = saved;
  return 0;
}

int16_t ctseek(FileSlot* slot, int32_t pos) {
  FileSlot* host = host_of(slot);
  if (pos >= 0 && pos == host->sekpos) return 0;
  host->sekpos = pos;
  ++engine().os.seeks;
  if (pos < 0 || seek_handle(host->fd, pos) < 0) {
    engine_print("ctseek: ctnum->sekpos = %ld,recbyt = %ld", static_cast<long>(pos),
                 static_cast<long>(pos));
    host->sekpos = -1;
    return seterr(kErrSeek);
  }
  return 0;
}

namespace {

// A read or write that did not transfer every byte: kept for the reports above (the file and
// the system's reason), reported when it was a write, and given its error code. last is the
// result of the last system call.
int16_t transfer_failed(int direction, FileSlot* host, long last) {
  const int error = last < 0 ? errno : 0;
  EngineState& e = engine();
  e.failed_file = host->name;
  e.failed_errno = error;
  if (direction == kRead) return seterr(kErrRead);
  engine_print("rv = %d; errno = %d\n", static_cast<int>(last), error);
  show_info(format_message("Gagal menulis file %s", host->name));
  return seterr(kErrWrite);
}

}  // namespace

int16_t posio(int direction, FileSlot* slot, int32_t pos, void* buf, uint32_t len) {
  FileSlot* host = host_of(slot);
  if (ctseek(host, pos) != 0) return seterr(kErrSeek);
  if (len == 0) len = slot->hdr.record_length;
  long last = 0;
  const long done = transfer(direction, host->fd, static_cast<uint8_t*>(buf), len, &last);
  if (done == static_cast<long>(len)) {
    const int64_t next = int64_t{pos} + len;
    host->sekpos = next > INT32_MAX ? -1 : static_cast<int32_t>(next);
    return 0;
  }
  host->sekpos = -1;
  return transfer_failed(direction, host, last);
}

int16_t posio_at(int direction, FileSlot* slot, int32_t pos, void* buf, uint32_t len) {
  FileSlot* host = host_of(slot);
  if (pos < 0 || host->fd < 0) return posio(direction, slot, pos, buf, len);
  if (len == 0) len = slot->hdr.record_length;
  uint8_t* bytes = static_cast<uint8_t*>(buf);
  uint32_t done = 0;
  long last = 0;
  while (done < len) {
    const int64_t at = int64_t{pos} + done;
    long r;
    if (direction == kRead) {
      ++engine().os.reads;
      r = read_some_at(host->fd, at, bytes + done, len - done);
    } else {
      ++engine().os.writes;
      r = write_some_at(host->fd, at, bytes + done, len - done);
    }
    last = r;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<uint32_t>(r);
  }
  if (done == len) return 0;
  return transfer_failed(direction, host, last);
}

int16_t ChunkReader::read(FileSlot* slot, int32_t pos, void* buf, uint32_t len) {
  FileSlot* host = host_of(slot);
  if (host->fd < 0 || pos < 0 || len > chunk_.size()) return posio(kRead, slot, pos, buf, len);
  const int64_t at = pos;
  if (host != host_ || at < start_ || at + len > start_ + static_cast<int64_t>(held_)) {
    host_ = host;
    start_ = at;
    held_ = 0;
    while (held_ < chunk_.size()) {
      ++engine().os.reads;
      const long r = read_some_at(host->fd, at + static_cast<int64_t>(held_), chunk_.data() + held_,
                                  chunk_.size() - held_);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      held_ += static_cast<size_t>(r);
    }
    // Short of the bytes asked for: the regular read gives the failure (or reads what a
    // failed chunk read missed).
    if (held_ < len) {
      host_ = nullptr;
      return posio(kRead, slot, pos, buf, len);
    }
  }
  std::memcpy(buf, chunk_.data() + (at - start_), len);
  return 0;
}

int16_t hdrwrite(FileSlot* slot) {
  FileSlot* host = host_of(slot);
  // A file under construction has its headers written once, by its close.
  if (host->building) return 0;
  // The host's header and its members' headers stand one after another: one write.
  uint8_t images[kHeaderSize * (kMaxMembers + 1)];
  encode_header(host->hdr, images);
  const long first = host - engine().files;
  const int m = host->hdr.member_count;
  int k = 1;
  for (; k <= m && k <= kMaxMembers && first + k < engine().slot_count; ++k) {
    encode_header(host[k].hdr, images + kHeaderSize * static_cast<size_t>(k));
  }
  return posio(kWrite, host, 0, images,
               static_cast<uint32_t>(kHeaderSize * static_cast<size_t>(k)));
}

int16_t area_read(FileSlot* slot, uint32_t p, uint8_t* header) {
  if (p == 0) return seterr(kErrAreaPositionZero);
  if (slot->hdr.file_type == kTypeFixedData) return seterr(kErrWrongType);
  return posio(kRead, slot, static_cast<int32_t>(int64_t{p} - kAreaHeaderSize), header,
               kAreaHeaderSize);
}

int16_t area_write(FileSlot* slot, uint32_t p, const uint8_t* header) {
  if (p == 0) return seterr(kErrAreaPositionZero);
  return posio(kWrite, slot, static_cast<int32_t>(int64_t{p} - kAreaHeaderSize),
               const_cast<uint8_t*>(header), kAreaHeaderSize);
}

namespace {

// 64 KB of 0xFF, the bytes of space grown ahead of need.
std::array<uint8_t, 64 * 1024>& ones_block() {
  static std::array<uint8_t, 64 * 1024> ones = [] {
    std::array<uint8_t, 64 * 1024> a;
    a.fill(0xFF);
    return a;
  }();
  return ones;
}

}  // namespace

Growth grow_ends(FileHeader& h, uint32_t n) {
  Growth g;
  const int32_t old_logical = h.logical_end;
  const int32_t old_physical = h.physical_end;
  const int64_t logical = int64_t{old_logical} + n;
  if (logical > INT32_MAX) {
    seterr(kErrTooLarge);
    return g;
  }
  g.grown = true;
  g.position = static_cast<uint32_t>(int64_t{old_logical} + 1);
  h.logical_end = static_cast<int32_t>(logical);
  if (logical <= old_physical) return g;
  const int64_t ext = h.extension_size;
  if (ext <= n) {
    h.physical_end = h.logical_end;
    return g;
  }
  int64_t physical = old_physical < ext - 1 ? ext - 1 : int64_t{old_physical} + ext;
  physical = std::min<int64_t>(physical, INT32_MAX);
  if (physical < logical) {
    h.physical_end = h.logical_end;
    engine_print("extfil overflow\n");
    return g;
  }
  h.physical_end = static_cast<int32_t>(physical);
  // New space reads as 0xFF until it is written. Bytes already in use are never filled, even
  // when a damaged header puts the physical end below the logical end.
  g.fill_from = int64_t{std::max(old_physical, old_logical)} + 1;
  g.fill_to = physical;
  return g;
}

uint32_t extfil(FileSlot* slot, uint32_t n) {
  FileSlot* host = host_of(slot);
  FileHeader& h = host->hdr;
  const int32_t old_logical = h.logical_end;
  const int32_t old_physical = h.physical_end;
  const Growth g = grow_ends(h, n);
  if (!g.grown) return 0;
  if (g.fill_to < g.fill_from) return g.position;
  int64_t pos = g.fill_from;
  if (host->building) {
    if (host->fill_from == 0) host->fill_from = static_cast<int32_t>(pos);
    return g.position;
  }
  // Whole 512-byte chunks go out in writes of up to 64 KB; a remainder follows on its own.
  std::array<uint8_t, 64 * 1024>& ones = ones_block();
  int64_t left = g.fill_to - pos + 1;
  while (left >= 512) {
    const int64_t chunk = std::min<int64_t>(left / 512 * 512, ones.size());
    const int16_t rc =
        posio(kWrite, host, static_cast<int32_t>(pos), ones.data(), static_cast<uint32_t>(chunk));
    left -= chunk;
    pos += chunk;
    if (rc != 0) {
      engine_print("extfil gagal\n");
      h.logical_end = old_logical;
      h.physical_end = old_physical;
      return 0;
    }
  }
  if (left > 0 && posio(kWrite, host, static_cast<int32_t>(pos), ones.data(),
                        static_cast<uint32_t>(left)) != 0) {
    engine().error = 0;
    h.physical_end = h.logical_end;
    engine_print("extfil couldn't extend by a chunk\n");
  }
  return g.position;
}

int16_t fill_ones(FileSlot* slot, int64_t from, int64_t to) {
  std::array<uint8_t, 64 * 1024>& ones = ones_block();
  FileSlot* host = host_of(slot);
  for (int64_t pos = from; pos <= to;) {
    const int64_t chunk = std::min<int64_t>(to - pos + 1, static_cast<int64_t>(ones.size()));
    const int16_t rc =
        posio(kWrite, host, static_cast<int32_t>(pos), ones.data(), static_cast<uint32_t>(chunk));
    if (rc != 0) return rc;
    pos += chunk;
  }
  return 0;
}

uint16_t renumber_stamps(uint16_t* const* stamps, const uint8_t* candidate, int count) {
  uint16_t m = 0xFFFF;
  for (int i = 0; i < count; ++i) {
    if (candidate[i] && *stamps[i] != 0) m = std::min(m, *stamps[i]);
  }
  if (m > 1) {
    const uint16_t shift = static_cast<uint16_t>(m - 1);
    for (int i = 0; i < count; ++i) {
      uint16_t& s = *stamps[i];
      if (s != 0) s = s > shift ? static_cast<uint16_t>(s - shift) : 1;
    }
    return static_cast<uint16_t>(0xFFFF - shift);
  }
  // The oldest stamp is 1 already, so subtracting frees no room: number the stamps
  // 1, 2, ... in their order instead.
  std::vector<uint16_t> values;
  for (int i = 0; i < count; ++i) {
    if (*stamps[i] != 0) values.push_back(*stamps[i]);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (int i = 0; i < count; ++i) {
    uint16_t& s = *stamps[i];
    if (s != 0) {
      s = static_cast<uint16_t>(std::lower_bound(values.begin(), values.end(), s) - values.begin() +
                                1);
    }
  }
  return static_cast<uint16_t>(values.size());
}

uint16_t inrfil(FileSlot* slot) {
  if (slot == nullptr) {
    engine_print("inrfil error, tekan enter\n");
    pause_for_key();
    end_run_on_failure(2, "inrfil error");
  }
  if (host_of(slot)->hdr.file_mode & kModePermanent) return 0;
  EngineState& e = engine();
  ++e.file_use_counter;
  if (e.file_use_counter == 0) {
    std::vector<uint16_t*> stamps;
    std::vector<uint8_t> hosts;
    for (int16_t i = 0; i < e.slot_count; ++i) {
      stamps.push_back(&e.files[i].use_stamp);
      hosts.push_back(e.files[i].hdr.member_number <= 0);
    }
    // Only hosts decide the shift: members are never chosen by their stamps.
    e.file_use_counter =
        renumber_stamps(stamps.data(), hosts.data(), static_cast<int>(stamps.size()));
    ++e.file_use_counter;
  }
  slot->use_stamp = e.file_use_counter;
  return e.file_use_counter;
}

int lruclose() {
  EngineState& e = engine();
  int pick = -1;
  for (int16_t i = 0; i < e.slot_count; ++i) {
    const FileSlot& s = e.files[i];
    // A file whose update flag is set is being repaired: closing it would clear the mark.
    if (s.use_stamp == 0 || s.chnacs != kSlotOpen || s.hdr.member_number >= 1 ||
        (s.hdr.file_mode & kModePermanent) || s.hdr.update_flag != 0) {
      continue;
    }
    if (pick < 0 || s.use_stamp <= e.files[pick].use_stamp) pick = i;
  }
  if (pick < 0) return 0;
  FileSlot* host = &e.files[pick];
  if (e.close_file(static_cast<int16_t>(pick), host->hdr.file_mode) != 0) return 0;
  host->use_stamp = 0;
  const int members = std::max<int>(0, host->hdr.member_count);
  for (int k = 0; k <= members && pick + k < e.slot_count; ++k) {
    FileSlot& s = host[k];
    s.chnacs = s.chnacs == kSlotReserved ? kSlotVirtualReserved : kSlotVirtual;
  }
  return 1;
}

int16_t reopen_file(FileSlot* slot) {
  FileSlot* host = host_of(slot);
  host->use_stamp = 0;
  // A shared or read-only open reads the header from the file; the slot's own header stays
  // the one in force (a read-only open never wrote its mode into the file).
  const FileHeader kept = host->hdr;
  const int fd = osopen(host, host->hdr.file_mode);
  host->hdr = kept;
  if (fd < 0) return kErrReopen;
  host->fd = fd;
  host->use_stamp = inrfil(slot);
  const int members = std::max<int>(0, host->hdr.member_count);
  const long first = host - engine().files;
  for (int k = 0; k <= members && first + k < engine().slot_count; ++k) {
    FileSlot& s = host[k];
    s.chnacs = s.chnacs == kSlotVirtualReserved ? kSlotReserved : kSlotOpen;
  }
  return 0;
}

bool path_probe(std::string& path) {
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
  if (folder_can_be_listed(path)) return true;
  int fd = open_read_only(path);
  if (fd < 0 && errno != ENOENT) {
    lruclose();
    fd = open_read_only(path);
  }
  if (fd < 0) return false;
  close_handle(fd);
  return true;
}
