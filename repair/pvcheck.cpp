/*
 * Checks the tables of the application without writing to their data, index or structure files,
 * and reports every fault with its file and byte position. pvcheck_run reads the options, opens
 * the report file, makes sure no repair or application program holds ".LOCK", loads the posting
 * dictionary, and then, for each table asked for, loads its structure file and hands the table to
 * a TableChecker. The checker plans the keys of each index, checks the data file's header, scans
 * its fixed records or variable areas while building the keys every active record should give,
 * checks a variable file's space index, and last walks each index member and compares its keys
 * with those built. Each table ends as unchecked, with problems, or clean, and the counts decide
 * the exit status.
 */
#include "repair/pvcheck.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "dictionary/posting.h"
#include "dictionary/tablestruct.h"
#include "engine/btree.h"
#include "engine/codec.h"
#include "engine/header.h"
#include "engine/keys.h"
#include "engine/records.h"
#include "engine/walker.h"
#include "platform/filehandle.h"
#include "platform/fileops.h"
#include "platform/locks.h"
#include "repair/compact.h"
#include "repair/guard.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kVersion = "V15.05.28";
// A -d value longer than 31 characters, or a -j value longer than 20, ends the run with
// kCheckIncomplete.
constexpr size_t kDataDirMax = 31;
constexpr size_t kProgramDirMax = 20;
// The repair's engine has 8 sectors: a file with larger nodes must be rebuilt before use.
constexpr unsigned kEngineNodeSize = 8 * 128;

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte buffer; vsnprintf cuts off longer text, always ending it with a NUL.
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// A key as the report shows it: printable bytes as they are, others as \xHH.
std::string show_key(const uint8_t* key, size_t len) {
  // The backslash is escaped as well, so every \xHH in the output stands for a single byte: the
  // bytes 'A', 0x00 and '\' show as "[A\x00\x5C]".
  std::string s;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = key[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      s += fmt("\\x%02X", c);
    }
  }
  return "[" + s + "]";
}

// A read-only file read through a window, so that a sequential scan costs few reads.
class ReadOnlyFile {
 public:
  ~ReadOnlyFile() {
    if (fd_ >= 0) close_handle(fd_);
  }
  // errno is left when it fails.
  bool open(const std::string& path) {
    // The size is read once, at open; a negative size counts as a failed open.
    fd_ = open_read_only(path);
    if (fd_ < 0) return false;
    size_ = handle_size(fd_);
    return size_ >= 0;
  }
  int64_t size() const { return size_; }
  // Reads len bytes at off; false when they are not all inside the file or cannot be read.
  bool read(int64_t off, void* out, size_t len) {
    // No partial reads: a range that reaches past the size read at open fails as a whole.
    if (off < 0 || off + static_cast<int64_t>(len) > size_) return false;
    // A read larger than half the window goes straight to the file, so it never displaces the
    // window.
    if (len > kWindow / 2) return raw(off, static_cast<uint8_t*>(out), len);
    // The window is refilled starting at off when the range is not all inside it. Because len is
    // at most half the window and off + len is inside the file, the refill (the smaller of 1 MiB
    // and size - off) always covers the range: in a 3 MiB file a read of 64 bytes at 2.5 MiB loads
    // the last 0.5 MiB.
    if (off < base_ || off + static_cast<int64_t>(len) > base_ + static_cast<int64_t>(fill_)) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(kWindow, size_ - off));
      window_.resize(kWindow);
      if (!raw(off, window_.data(), want)) {
        // A failed refill empties the window, so the next read cannot be served from stale bytes.
        fill_ = 0;
        return false;
      }
      base_ = off;
      fill_ = want;
    }
    std::memcpy(out, window_.data() + (off - base_), len);
    return true;
  }

 private:
  static constexpr size_t kWindow = 1 << 20;
  bool raw(int64_t off, uint8_t* out, size_t len) {
    // A short read counts as a failure.
    return read_at(fd_, off, out, len) == static_cast<long>(len);
  }
  int fd_ = -1;
  int64_t size_ = 0;
  std::vector<uint8_t> window_;
  int64_t base_ = 0;
  size_t fill_ = 0;
};

// The keys of one index as a flat list: key i is at keys[i * len], its record position at
// positions[i].
struct KeyList {
  // One length for all keys of the list; add copies exactly len bytes from k.
  size_t len = 0;
  std::vector<uint8_t> keys;
  std::vector<uint32_t> positions;
  size_t size() const { return positions.size(); }
  const uint8_t* key(size_t i) const { return keys.data() + i * len; }
  void add(const uint8_t* k, uint32_t p) {
    keys.insert(keys.end(), k, k + len);
    positions.push_back(p);
  }
};

// One index of the table as the dictionary gives it, and what the check may do with it.
struct IndexPlan {
  // An index whose definition cannot be used keeps its plan, so its member header and tree are
  // still checked, only not its contents.
  int number = 0;  // counted from 0; member number in the index file
  const IIDX* def = nullptr;
  KeyDescription desc;
  bool buildable = false;  // its keys can be built from the records
  KeyList expected;        // the keys the active records give it
};

// The place of an area of a variable-length data file.
struct Area {
  // The area header lies at pos - kAreaHeaderSize.
  uint32_t pos = 0;  // record position: the first byte after the area header
  uint16_t mark = 0;
  uint16_t space = 0;
  uint16_t used = 0;
};

class TableChecker {
 public:
  TableChecker(const IFIL& entry, const std::string& dir) : e_(entry) {
    // With no folder the paths are relative to the working directory; the table name is cut to 64
    // characters.
    const std::string base = dir.empty() ? std::string() : dir + "/";
    const std::string name = entry.tblname.substr(0, 64);
    dat_name_ = name + ".dat";
    idx_name_ = name + ".idx";
    dat_path_ = base + dat_name_;
    idx_path_ = base + idx_name_;
    r_.table = entry.tblname;
  }

  TableCheck run() {
    // When the dictionary has fewer index definitions than it names, the table is unchecked and no
    // file is opened.
    if (!plan_indexes()) return finish();
    // The old data file of a compaction that did not end: the next repair finishes or undoes it.
    const std::string temp = compaction_files(dat_path_).temp;
    const bool left_over = name_exists(temp);
    if (left_over) {
      problem(base_name(temp), 0,
              fmt("sisa compact %s yang terputus: data lama tabel ini; dtapprbl berikutnya "
                  "menyelesaikan atau membatalkan compact itu",
                  dat_name_.c_str()));
    }
    if (!dat_.open(dat_path_)) {
      // errno is saved at once: name_exists and the formatting below may change it.
      const int error = errno;
      if (error != ENOENT) {
        r_.unchecked =
            fmt("File %s tidak bisa dibuka: %s", dat_name_.c_str(), std::strerror(error));
      } else if (name_exists(dat_path_ + ".Z")) {
        // The repair would uncompress it; a check changes nothing.
        r_.unchecked = fmt("File %s tidak ada, hanya %s.Z (tidak di-uncompress)", dat_name_.c_str(),
                           dat_name_.c_str());
      } else {
        r_.unchecked = fmt("File %s tidak ada", dat_name_.c_str());
      }
      return finish();
    }
    uint8_t flag = 0;
    // With the compaction's old file still there, a data file whose update flag says it is being
    // filled is the compaction's partial copy, so its records and indexes are not judged.
    if (left_over && dat_.read(kHdrUpdateFlag, &flag, 1) && flag == kUpdateFilling) {
      dat_problem(kHdrUpdateFlag,
                  fmt("salinan compact yang belum selesai, data lengkap ada di %s; rekord dan "
                      "index tidak diperiksa",
                      base_name(temp).c_str()));
      return finish();
    }
    // The index file is checked only when the data file's records could be read, since its keys
    // are compared with the keys the records give.
    if (check_data_file()) {
      if (variable_) {
        check_space_index();
      }
      check_index_file();
    } else {
      dat_problem(0, "rekord dan index tidak diperiksa");
    }
    return finish();
  }

 private:
  TableCheck finish() {
    // A reason for leaving the table unchecked wins over any problems found before it; finish
    // moves the result out, so a checker gives one result.
    if (!r_.unchecked.empty()) {
      r_.verdict = TableVerdict::kUnchecked;
    } else {
      r_.verdict = r_.problems.empty() ? TableVerdict::kClean : TableVerdict::kProblems;
    }
    return std::move(r_);
  }

  void problem(const std::string& file, uint64_t pos, std::string text) {
    r_.problems.push_back({file, pos, std::move(text)});
  }
  void dat_problem(uint64_t pos, std::string text) { problem(dat_name_, pos, std::move(text)); }
  void idx_problem(uint64_t pos, std::string text) { problem(idx_name_, pos, std::move(text)); }

  std::string index_label(const IndexPlan& x) const {
    return fmt("index %d (%s)", x.number, x.def->iname.c_str());
  }

  // The key descriptions of the table's indexes, built as the file-set layer builds them.
  bool plan_indexes() {
    const int n = e_.noofidx;
    // More indexes in posting.str than index definitions in the structure file: the table cannot
    // be planned.
    if (n > 0 && static_cast<int>(e_.pidx.size()) < n) {
      r_.unchecked = fmt("struktur %s.str memuat %zu index, posting.str menyebut %d",
                         e_.tblname.c_str(), e_.pidx.size(), n);
      return false;
    }
    for (int i = 0; i < n; ++i) {
      IndexPlan x;
      x.number = i;
      x.def = &e_.pidx[static_cast<size_t>(i)];
      const IIDX& d = *x.def;
      // A negative key length counts as 0.
      x.expected.len = d.ikeylen > 0 ? static_cast<size_t>(d.ikeylen) : 0;
      const int nsegs = d.inoofseg < 0 ? 0 : d.inoofseg;
      std::string why;
      // More segments than a key description holds, or than the definition lists, make the key
      // unbuildable.
      if (nsegs > kMaxKeySegments || static_cast<size_t>(nsegs) > d.pseg.size()) {
        why = fmt("%d segmen", d.inoofseg);
      } else {
        // r is what remains of the key length once the segments are subtracted; it must equal
        // kRecordPositionBytes when duplicates are allowed, and 0 otherwise. A key of length 10
        // with segments of 6 and 4 and no duplicates leaves r = 0 and passes.
        int r = d.ikeylen;
        x.desc.padchar = static_cast<uint8_t>(d.ipadchar & 0xFF);
        x.desc.nullflag = d.inullflag;
        for (int s = 0; s < nsegs; ++s) {
          const ISEG& g = d.pseg[static_cast<size_t>(s)];
          x.desc.seg[s] = {g.segpos, g.seglen, g.segkind};
          r -= g.seglen;
        }
        // A segment with position -1 ends the description when it has fewer than the most
        // segments.
        if (nsegs < kMaxKeySegments) x.desc.seg[nsegs].pos = -1;
        if (r != (d.iallowdup == 1 ? static_cast<int>(kRecordPositionBytes) : 0)) {
          why = fmt("segmen tidak berjumlah panjang kunci %d", d.ikeylen);
        } else {
          // The description is further checked against the key type and the record length from
          // posting.str.
          const KeyDescCheck c =
              check_key_description(x.desc, nsegs, d.ikeylen, d.ikeytype, e_.reclen);
          if (c.status != 0) why = c.reason;
        }
      }
      if (why.empty()) {
        x.buildable = true;
      } else {
        problem(e_.tblname + ".str", 0,
                fmt("%s: definisi kunci tidak bisa dipakai (%s); isi index ini tidak diperiksa",
                    index_label(x).c_str(), why.c_str()));
      }
      plans_.push_back(std::move(x));
    }
    return true;
  }

  // The keys one record gives the indexes.
  void add_keys(const uint8_t* rec, size_t used, uint32_t pos) {
    for (IndexPlan& x : plans_) {
      // Only indexes whose keys can be built collect expected keys.
      if (!x.buildable) continue;
      uint8_t key[kMaxKeyLength + kRecordPositionBytes];
      // key_build gets the record's valid bytes (used), the record length and, for an index with
      // duplicates, the position to append; a result of 0 or less means the record gives no key,
      // and it is left out of the list.
      const int len = key_build(x.desc, std::span<const uint8_t>(rec, record_span_), used, reclen_,
                                x.def->iallowdup != 0, pos, std::span<uint8_t>(key));
      if (len > 0) x.expected.add(key, pos);
    }
  }

  // The key a record gives one index, as shown in the report ("none" when null).
  std::string key_of_record(const IndexPlan& x, uint32_t pos) {
    std::vector<uint8_t> rec;
    size_t used = 0;
    if (!variable_) {
      rec.resize(reclen_);
      // "?" when the record cannot be read again.
      if (!dat_.read(pos, rec.data(), reclen_)) return "?";
      used = reclen_;
    } else {
      uint8_t ah[kAreaHeaderSize];
      // The used length comes from the area header just before the record position.
      if (!dat_.read(int64_t{pos} - kAreaHeaderSize, ah, sizeof ah)) return "?";
      used = get16(ah + kAreaUsed);
      // The buffer is padded with zeros to at least the record length, so key segments past the
      // used bytes read zeros, as in scan_areas.
      rec.assign(std::max<size_t>(used, reclen_), 0);
      if (!dat_.read(pos, rec.data(), used)) return "?";
    }
    // record_span_ is shared with add_keys; it must describe this buffer before key_build is
    // called.
    record_span_ = rec.size();
    uint8_t key[kMaxKeyLength + kRecordPositionBytes];
    const int len = key_build(x.desc, std::span<const uint8_t>(rec.data(), rec.size()), used,
                              reclen_, x.def->iallowdup != 0, pos, std::span<uint8_t>(key));
    if (len <= 0) return "kosong (tidak ada kunci)";
    return show_key(key, static_cast<size_t>(len));
  }

  // Header of the data file; false when its records cannot be read by its header.
  bool check_data_file() {
    uint8_t img[kHeaderSize];
    // A file shorter than the header cannot be checked further.
    if (!dat_.read(0, img, sizeof img)) {
      dat_problem(0, fmt("file hanya %lld byte, lebih pendek dari header 64 byte",
                         static_cast<long long>(dat_.size())));
      return false;
    }
    decode_header(img, h_);
    // The mode comes from posting.str, not from the file, so a header that disagrees is reported.
    variable_ = (e_.datmode & kModeVariable) != 0;
    bool readable = true;
    if (h_.version != kEngineVersion) {
      dat_problem(kHdrVersion, fmt("versi %d, seharusnya %d", h_.version, kEngineVersion));
    }
    const int16_t want_type = variable_ ? kTypeVariableData : kTypeFixedData;
    if (h_.file_type != want_type) {
      dat_problem(kHdrFileType, fmt("tipe file %d, seharusnya %d (mode %d di posting.str)",
                                    h_.file_type, want_type, e_.datmode));
      // Only a wrong file type or record length makes the records unreadable; the other header
      // faults are reported and the scan goes on.
      readable = false;
    }
    if (h_.record_length != e_.reclen) {
      dat_problem(kHdrRecordLength, fmt("panjang rekord %u, seharusnya %u (reclen di posting.str)",
                                        h_.record_length, e_.reclen));
      readable = false;
    }
    if (h_.update_flag == kUpdateCompacted) {
      dat_problem(kHdrUpdateFlag,
                  "tanda update 'c': data sudah dimampatkan dan index harus di-rebuild; "
                  "seharusnya 0");
    } else if (h_.update_flag == 0xFF) {
      dat_problem(kHdrUpdateFlag,
                  "tanda update 0xFF: file tidak ditutup dengan baik (rebuild terputus); "
                  "seharusnya 0");
    } else if (h_.update_flag != 0) {
      dat_problem(
          kHdrUpdateFlag,
          fmt("tanda update 0x%02X: file tidak ditutup dengan baik; seharusnya 0", h_.update_flag));
    }
    if (h_.member_count != 0) {
      dat_problem(kHdrMemberCount, fmt("jumlah anggota %d, seharusnya 0", h_.member_count));
    }
    // A fixed-length data file has no nodes and no key; other values make every open refuse it.
    if (!variable_ && h_.node_size != 0) {
      dat_problem(kHdrNodeSize, fmt("ukuran node %u, seharusnya 0", h_.node_size));
    }
    if (!variable_ && h_.key_length != 0) {
      dat_problem(kHdrKeyLength, fmt("panjang kunci %d, seharusnya 0", h_.key_length));
    }
    // The logical end is the offset of the last byte in use, so it must be smaller than the file
    // size.
    if (h_.logical_end >= dat_.size()) {
      dat_problem(kHdrLogicalEnd, fmt("akhir logis %d di luar file, seharusnya paling besar %lld",
                                      h_.logical_end, static_cast<long long>(dat_.size() - 1)));
    }
    if (!readable) return false;
    reclen_ = h_.record_length;
    if (variable_) return scan_areas();
    // Too short a fixed record cannot carry a deleted mark and its link.
    if (reclen_ < kMinRecordLength) {
      dat_problem(kHdrRecordLength,
                  fmt("panjang rekord %u, paling kecil %u", reclen_, kMinRecordLength));
      return false;
    }
    scan_records();
    return true;
  }

  void scan_records() {
    const uint32_t first = first_record_position(reclen_);
    first_ = first;
    // The scan stops at whichever comes first, the logical end or the last byte of the file.
    const int64_t end = std::min<int64_t>(h_.logical_end, dat_.size() - 1);
    // The logical end must be the byte before the first record plus whole records: with the first
    // record at 128 and a length of 32, the ends 127, 159 and 191 pass and 170 does not.
    if (h_.logical_end < static_cast<int64_t>(first) - 1 ||
        (h_.logical_end + 1 - static_cast<int64_t>(first)) % reclen_ != 0) {
      dat_problem(kHdrLogicalEnd,
                  fmt("akhir logis %d tidak di batas rekord, seharusnya %u - 1 ditambah "
                      "kelipatan %u",
                      h_.logical_end, first, reclen_));
    }
    // Only whole records are scanned: with the first at 128, a length of 32 and an end of 200,
    // (200 + 1 - 128) / 32 gives 2 records.
    const int64_t count = end < first ? 0 : (end + 1 - first) / reclen_;
    deleted_.assign(static_cast<size_t>(count), 0);
    links_.assign(static_cast<size_t>(count), 0);
    std::vector<uint8_t> rec(reclen_);
    record_span_ = reclen_;
    int64_t active = 0;
    for (int64_t i = 0; i < count; ++i) {
      const uint32_t p = static_cast<uint32_t>(first + i * reclen_);
      if (!dat_.read(p, rec.data(), reclen_)) {
        dat_problem(p, "rekord tidak bisa dibaca");
        // A record that cannot be read ends the scan; deleted_ is cut to the records read, and
        // records_ follows it below.
        deleted_.resize(static_cast<size_t>(i));
        break;
      }
      // A first byte of kDeletedMark marks a deleted record, whose next link is read from
      // kDeletedLink; deleted records give no keys.
      if (rec[0] == kDeletedMark) {
        deleted_[static_cast<size_t>(i)] = 1;
        links_[static_cast<size_t>(i)] = get32(rec.data() + kDeletedLink);
        continue;
      }
      ++active;
      add_keys(rec.data(), reclen_, p);
    }
    records_ = static_cast<int64_t>(deleted_.size());
    // In a fixed-length file the header's active count must equal the records without the deleted
    // mark.
    if (h_.active_count != active) {
      dat_problem(kHdrActiveCount, fmt("jumlah rekord aktif %d, seharusnya %lld", h_.active_count,
                                       static_cast<long long>(active)));
    }
    check_deleted_chain();
  }

  // The deleted chain is a stack from the header's head through the links of the records.
  void check_deleted_chain() {
    std::vector<uint8_t> on_chain(deleted_.size(), 0);
    // from is the file offset of the link that led to p, first the header's head, then
    // kDeletedLink in each record; a bad link is reported where it is stored.
    uint64_t from = kHdrDeletedHead;  // where the link being followed is kept
    uint32_t p = h_.deleted_head;
    while (p != 0) {
      const int64_t off = int64_t{p} - first_;
      // Each link must fall inside the records read, on a record boundary, and on a record not yet
      // visited; any fault ends the walk.
      if (off < 0 || off / reclen_ >= records_) {
        dat_problem(from, fmt("tautan rantai hapus %u di luar daerah rekord (%u sampai %lld)", p,
                              first_, static_cast<long long>(first_ + records_ * reclen_ - 1)));
        break;
      }
      if (off % reclen_ != 0) {
        dat_problem(from,
                    fmt("tautan rantai hapus %u tidak di batas rekord (kelipatan %u)", p, reclen_));
        break;
      }
      const size_t i = static_cast<size_t>(off / reclen_);
      // A record met a second time means the chain loops; stopping here keeps the walk finite.
      if (on_chain[i]) {
        dat_problem(from, fmt("rantai hapus berputar: tautan %u kembali ke rekord yang sudah ada "
                              "di rantai",
                              p));
        break;
      }
      on_chain[i] = 1;
      if (!deleted_[i]) {
        dat_problem(p, "rekord di rantai hapus tidak bertanda hapus (byte pertama bukan 0xFF)");
        break;
      }
      from = p + kDeletedLink;
      p = links_[i];
    }
    // Deleted records that the walk never reached are reported one by one, also those after a
    // broken link.
    for (size_t i = 0; i < deleted_.size(); ++i) {
      if (deleted_[i] && !on_chain[i]) {
        dat_problem(first_ + i * reclen_, "rekord bertanda hapus tidak ada di rantai hapus");
      }
    }
  }

  // The areas of a variable-length data file, from the first node size to the logical end.
  bool scan_areas() {
    const uint16_t n = h_.node_size;
    // The node size must be a nonzero multiple of 128 no larger than the engine's node size, or
    // the areas cannot be found.
    if (n == 0 || n % 128 != 0 || n > kEngineNodeSize) {
      dat_problem(kHdrNodeSize, fmt("ukuran node %u, seharusnya 128 atau 256", n));
      return false;
    }
    const int64_t end = std::min<int64_t>(h_.logical_end, dat_.size() - 1);
    // The first area's header starts at the node size, after the first node: with nodes of 128, p
    // is 128 + kAreaHeaderSize.
    int64_t p = int64_t{n} + kAreaHeaderSize;
    std::vector<uint8_t> rec;
    bool complete = true;
    while (p - static_cast<int64_t>(kAreaHeaderSize) <= end) {
      uint8_t ah[kAreaHeaderSize];
      // A header that runs past the logical end, or cannot be read, ends the scan.
      if (p - 1 > end || !dat_.read(p - kAreaHeaderSize, ah, sizeof ah)) {
        dat_problem(p - kAreaHeaderSize, "kepala area terpotong oleh akhir logis");
        complete = false;
        break;
      }
      Area a{static_cast<uint32_t>(p), get16(ah + kAreaMark), get16(ah + kAreaSpace),
             get16(ah + kAreaUsed)};
      const int64_t head = p - kAreaHeaderSize;
      // With an unknown mark the area's space cannot be trusted, so the next area cannot be found
      // and the scan stops.
      if (a.mark != kAreaActive && a.mark != kAreaFree && a.mark != kAreaNode) {
        dat_problem(head, fmt("area bertanda 0x%04X, seharusnya 0xFAFA, 0xFDFD atau 0xFBFB; "
                              "area sesudahnya tidak diperiksa",
                              a.mark));
        complete = false;
        break;
      }
      // An area whose space reaches past the logical end also ends the scan.
      if (p + a.space - 1 > end) {
        dat_problem(head, fmt("area dengan ruang %u berakhir di %lld, sesudah akhir logis %d",
                              a.space, static_cast<long long>(p + a.space - 1), h_.logical_end));
        complete = false;
        break;
      }
      // Only the first fault of an area is reported, and an active area gives keys only when none
      // was found.
      if (a.used > a.space) {
        dat_problem(head, fmt("panjang terpakai %u melebihi ruang area %u", a.used, a.space));
      } else if (a.mark == kAreaActive && a.used == 0) {
        dat_problem(head, "area rekord dengan panjang terpakai 0, seharusnya area kosong 0xFDFD");
      } else if (a.mark == kAreaFree && a.used != 0) {
        dat_problem(head, fmt("area kosong dengan panjang terpakai %u, seharusnya 0", a.used));
      } else if (a.mark == kAreaNode && (a.space != n || a.used != n)) {
        dat_problem(head, fmt("area node dengan ruang %u dan panjang %u, seharusnya %u", a.space,
                              a.used, n));
      } else if (a.mark == kAreaActive) {
        rec.assign(std::max<size_t>(a.used, reclen_), 0);
        record_span_ = rec.size();
        if (!dat_.read(p, rec.data(), a.used)) {
          dat_problem(p, "rekord tidak bisa dibaca");
        } else {
          add_keys(rec.data(), a.used, a.pos);
        }
      }
      // Every area found is kept, faulty or not, in increasing position, which the binary search
      // in what_is_at depends on.
      areas_.push_back(a);
      p += a.space + static_cast<int64_t>(kAreaHeaderSize);
    }
    // When the scan got through, the last area must end on the logical end; a logical end outside
    // the file was already reported and is not judged again.
    if (complete && p - static_cast<int64_t>(kAreaHeaderSize) != int64_t{h_.logical_end} + 1 &&
        h_.logical_end < dat_.size()) {
      dat_problem(kHdrLogicalEnd,
                  fmt("akhir logis %d, seharusnya %lld: akhir area terakhir", h_.logical_end,
                      static_cast<long long>(p - kAreaHeaderSize - 1)));
    }
    return true;
  }

  // The space index holds exactly one key per free area: its space, then its position.
  void check_space_index() {
    std::vector<WalkedKey> keys;
    // The space index is member 0 of the variable data file itself.
    const WalkResult w = walk_index_keys(dat_path_, 0, &keys);
    for (const WalkProblem& wp : w.problems) {
      // A problem without a node is reported at the header's root field.
      dat_problem(wp.node != 0 ? wp.node : kHdrRoot, "indeks ruang: " + wp.text);
    }
    if (!w.opened) return;
    std::vector<std::pair<uint16_t, uint32_t>> want, have;
    int64_t node_areas = 0;
    for (const Area& a : areas_) {
      if (a.mark == kAreaFree) want.push_back({a.space, a.pos});
      if (a.mark == kAreaNode) ++node_areas;
    }
    for (const WalkedKey& k : keys) {
      // Only 6-byte keys are counted: the first two bytes, high byte first, give the space and the
      // walker gives the position, so a key starting 0x01 0x00 is an area of space 256.
      if (k.key.size() != 6) continue;
      have.push_back({static_cast<uint16_t>((k.key[0] << 8) | k.key[1]), k.position});
    }
    // With both lists sorted, set_difference yields the free areas the index lacks and the entries
    // that match no free area; an entry held twice appears once in extra.
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    // Reported in file order.
    const auto by_position = [](const auto& a, const auto& b) { return a.second < b.second; };
    std::vector<std::pair<uint16_t, uint32_t>> missing, extra;
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                        std::back_inserter(missing));
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                        std::back_inserter(extra));
    // Sorted again by position, so the report follows the file.
    std::sort(missing.begin(), missing.end(), by_position);
    std::sort(extra.begin(), extra.end(), by_position);
    for (const auto& [space, pos] : missing) {
      dat_problem(pos - kAreaHeaderSize,
                  fmt("area kosong dengan ruang %u tidak ada di indeks ruang", space));
    }
    for (const auto& [space, pos] : extra) {
      // An entry's position may be smaller than an area header, so the header offset is not
      // computed for it.
      dat_problem(pos >= kAreaHeaderSize ? pos - kAreaHeaderSize : pos,
                  fmt("indeks ruang memegang area %u dengan ruang %u, yang bukan area kosong "
                      "seperti itu",
                      pos, space));
    }
    // In a variable-length data file the active count is the space index's key count.
    if (h_.active_count != static_cast<int64_t>(want.size())) {
      dat_problem(kHdrActiveCount,
                  fmt("jumlah kunci indeks ruang %d, seharusnya %zu (jumlah area kosong)",
                      h_.active_count, want.size()));
    }
    // Every node the space index uses must be an area marked as a node, and the other way round.
    if (w.nodes != node_areas) {
      dat_problem(kHdrRoot,
                  fmt("%lld area node 0xFBFB, indeks ruang memakai %lld node",
                      static_cast<long long>(node_areas), static_cast<long long>(w.nodes)));
    }
  }

  void check_index_file() {
    // A table without indexes has no index file to check.
    if (e_.noofidx <= 0) return;
    ReadOnlyFile idx;
    if (!idx.open(idx_path_)) {
      const int error = errno;
      if (error != ENOENT) {
        idx_problem(0, fmt("file index tidak bisa dibuka: %s", std::strerror(error)));
      } else if (name_exists(idx_path_ + ".Z")) {
        idx_problem(
            0, fmt("file index tidak ada, hanya %s.Z (tidak di-uncompress)", idx_name_.c_str()));
      } else {
        idx_problem(0, "file index tidak ada");
      }
      return;
    }
    uint8_t img[kHeaderSize];
    if (!idx.read(0, img, sizeof img)) {
      idx_problem(0, "file index lebih pendek dari header 64 byte");
      return;
    }
    FileHeader host;
    decode_header(img, host);
    if (host.version != kEngineVersion) {
      idx_problem(kHdrVersion, fmt("versi %d, seharusnya %d", host.version, kEngineVersion));
    }
    if (host.file_type != kTypeIndex) {
      idx_problem(kHdrFileType, fmt("tipe file %d, seharusnya %d", host.file_type, kTypeIndex));
      // With the wrong file type the member headers cannot be read as such, so nothing more is
      // checked.
      return;
    }
    if (host.update_flag != 0) {
      idx_problem(kHdrUpdateFlag, fmt("tanda update 0x%02X, seharusnya 0", host.update_flag));
    }
    if (host.node_size > kEngineNodeSize) {
      idx_problem(kHdrNodeSize, fmt("ukuran node %u lebih besar dari %u: file perlu di-rebuild",
                                    host.node_size, kEngineNodeSize));
    }
    // The header counts the members after the first: three indexes give 2.
    const int want_members = e_.noofidx - 1;
    if (host.member_count != want_members) {
      idx_problem(kHdrMemberCount, fmt("jumlah anggota %d, seharusnya %d (noofidx %d di "
                                       "posting.str)",
                                       host.member_count, want_members, e_.noofidx));
    }
    // Each index is checked on its own, so a fault in one member still lets the others be
    // compared.
    for (IndexPlan& x : plans_) check_member(idx, host, x);
  }

  void check_member(ReadOnlyFile& idx, const FileHeader& host, IndexPlan& x) {
    const int k = x.number;
    // Member k's header is the k-th 64-byte block; member 0's header is the file header itself.
    const uint64_t at = kHeaderSize * static_cast<uint64_t>(k);
    // A member number beyond the header's count or kMaxMembers has no header to read.
    if (host.member_count < 0 || k > host.member_count || k > kMaxMembers) {
      idx_problem(kHdrMemberCount, fmt("%s tidak ada: file index hanya punya anggota 0 sampai %d",
                                       index_label(x).c_str(), host.member_count));
      return;
    }
    uint8_t img[kHeaderSize];
    if (!idx.read(static_cast<int64_t>(at), img, sizeof img)) {
      idx_problem(at, fmt("%s: header anggota tidak bisa dibaca", index_label(x).c_str()));
      return;
    }
    FileHeader m;
    decode_header(img, m);
    const IIDX& d = *x.def;
    // A member whose key length, type or duplicate flag differs from the definition is still
    // walked, but its keys are not compared.
    bool comparable = true;
    if (m.key_length != d.ikeylen) {
      idx_problem(at + kHdrKeyLength, fmt("%s: panjang kunci %d, seharusnya %d",
                                          index_label(x).c_str(), m.key_length, d.ikeylen));
      comparable = false;
    }
    if (m.key_type != static_cast<uint8_t>(d.ikeytype)) {
      idx_problem(at + kHdrKeyType, fmt("%s: tipe kunci %d, seharusnya %d", index_label(x).c_str(),
                                        m.key_type, d.ikeytype));
      comparable = false;
    }
    if (m.duplicate_flag != static_cast<uint8_t>(d.iallowdup)) {
      idx_problem(at + kHdrDuplicateFlag,
                  fmt("%s: tanda duplikat %d, seharusnya %d", index_label(x).c_str(),
                      m.duplicate_flag, d.iallowdup));
      comparable = false;
    }
    KeyList have;
    have.len = x.expected.len;
    const WalkResult w = walk_index(idx_path_, k, [&](const uint8_t* key, int len, uint32_t pos) {
      // Keys of another length cannot be compared with the built keys and are dropped.
      if (static_cast<size_t>(len) == have.len) have.add(key, pos);
    });
    for (const WalkProblem& wp : w.problems) {
      idx_problem(wp.node != 0 ? wp.node : at,
                  fmt("%s: %s", index_label(x).c_str(), wp.text.c_str()));
    }
    if (!w.opened || !comparable || !x.buildable) return;
    compare_contents(x, have);
  }

  // Sorts the key list's entries by key, then by record position.
  std::vector<size_t> sorted(const KeyList& l, int keytype) const {
    // The entries are sorted by index, so the flat key array stays as it is.
    std::vector<size_t> order(l.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const auto len = static_cast<uint16_t>(l.len);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const int c = key_compare(l.key(a), l.key(b), len, keytype);
      // Equal keys are ordered by position, so each group in compare_contents lists its positions
      // in ascending order.
      if (c != 0) return c < 0;
      return l.positions[a] < l.positions[b];
    });
    return order;
  }

  // What a record position that an index entry names is, when it names no record with the
  // entry's key.
  std::string what_is_at(const IndexPlan& x, uint32_t pos) {
    // The checks run from the coarsest to the finest: past the logical end, not on a record or
    // area start, deleted or inactive, and only then a live record whose key differs.
    if (int64_t{pos} > h_.logical_end) {
      return fmt("posisi itu di luar akhir logis %d", h_.logical_end);
    }
    if (!variable_) {
      const int64_t off = int64_t{pos} - first_;
      if (off < 0 || off % reclen_ != 0) return "posisi itu bukan awal rekord";
      if (int64_t{pos} + reclen_ - 1 > h_.logical_end) {
        return fmt("rekord itu berakhir di %lld, sesudah akhir logis %d",
                   static_cast<long long>(int64_t{pos} + reclen_ - 1), h_.logical_end);
      }
      const size_t i = static_cast<size_t>(off / reclen_);
      if (i >= deleted_.size()) return "posisi itu di luar rekord yang terbaca";
      if (deleted_[i]) return "rekord itu sudah dihapus";
    } else {
      // areas_ is in increasing position, so a binary search finds the area that starts at pos.
      auto it = std::lower_bound(areas_.begin(), areas_.end(), pos,
                                 [](const Area& a, uint32_t p) { return a.pos < p; });
      if (it == areas_.end() || it->pos != pos) return "posisi itu bukan awal area";
      if (it->mark != kAreaActive || it->used == 0) {
        return fmt("area itu bukan rekord aktif (tanda 0x%04X)", it->mark);
      }
    }
    return "kunci rekord itu " + key_of_record(x, pos);
  }

  // Every index holds exactly the non-null keys of the active records, each pointing to its
  // record; a unique index holds one record of each key and refuses the others.
  void compare_contents(const IndexPlan& x, const KeyList& have) {
    const KeyList& want = x.expected;
    const int type = x.def->ikeytype;
    const auto len = static_cast<uint16_t>(want.len);
    // An index is unique unless its duplicate flag is exactly 1.
    const bool unique = x.def->iallowdup != 1;
    const std::string label = index_label(x);
    const std::vector<size_t> ws = sorted(want, type);
    const std::vector<size_t> hs = sorted(have, type);
    // A merge over the two sorted lists, taking one key at a time with all its positions from each
    // side.
    size_t i = 0, j = 0;
    std::vector<uint32_t> group_want, group_have;
    while (i < ws.size() || j < hs.size()) {
      // The next key: the smaller of the two lists' heads.
      const uint8_t* key;
      // The next key is the smaller of the two heads; when they are equal it is taken from the
      // expected list.
      if (j >= hs.size() ||
          (i < ws.size() && key_compare(want.key(ws[i]), have.key(hs[j]), len, type) <= 0)) {
        key = want.key(ws[i]);
      } else {
        key = have.key(hs[j]);
      }
      group_want.clear();
      group_have.clear();
      while (i < ws.size() && key_compare(want.key(ws[i]), key, len, type) == 0) {
        group_want.push_back(want.positions[ws[i++]]);
      }
      while (j < hs.size() && key_compare(have.key(hs[j]), key, len, type) == 0) {
        group_have.push_back(have.positions[hs[j++]]);
      }
      const std::string shown = show_key(key, want.len);
      uint32_t holder = 0;  // the record of this key the index holds
      for (uint32_t p : group_have) {
        // group_want is sorted because of the ties by position, so a binary search tells whether
        // an index entry points to a record that gives this key; the first such record holds the
        // key.
        if (std::binary_search(group_want.begin(), group_want.end(), p)) {
          if (holder == 0) holder = p;
          continue;
        }
        // An entry that points to no record giving this key is reported with what the position
        // really holds.
        dat_problem(p, fmt("%s punya entri %s untuk posisi ini, tapi %s", label.c_str(),
                           shown.c_str(), what_is_at(x, p).c_str()));
      }
      for (uint32_t p : group_want) {
        if (std::find(group_have.begin(), group_have.end(), p) != group_have.end()) continue;
        // A unique index holds one record per key: with records 200 and 300 both giving [A] and
        // the index holding 200, record 300 is reported as refused, not as missing.
        if (unique && holder != 0) {
          dat_problem(p, fmt("%s unik menolak kunci %s rekord ini karena sudah dipegang rekord "
                             "%u (Index Duplikat)",
                             label.c_str(), shown.c_str(), holder));
        } else {
          dat_problem(p, fmt("kunci %s rekord ini tidak ada di %s", shown.c_str(), label.c_str()));
        }
      }
    }
  }

  // A reference: the entry must outlive the checker, which check_table ensures by running it in
  // one expression.
  const IFIL& e_;
  TableCheck r_;
  std::string dat_name_, idx_name_, dat_path_, idx_path_;
  std::vector<IndexPlan> plans_;
  ReadOnlyFile dat_;
  FileHeader h_{};
  bool variable_ = false;
  uint16_t reclen_ = 0;
  size_t record_span_ = 0;  // bytes of the record buffer handed to the key build
  // The position of the first fixed record, kept for the deleted chain and what_is_at.
  uint32_t first_ = 0;
  int64_t records_ = 0;
  // One flag per record read; its size also bounds the chain walk and what_is_at.
  std::vector<uint8_t> deleted_;  // per record of a fixed-length file: 1 when deleted
  std::vector<uint32_t> links_;   // the chain link of each deleted record
  std::vector<Area> areas_;       // the areas of a variable-length file, in file order
};

// ---- the program ----

// Thrown by the process-end handler while a structure file is read: a damaged file ends
// that table's check, not the program.
struct StructureEnd {
  // The status the structure load tried to end the process with.
  int status;
};

// Swallows the information box of a record-length mismatch: the check reports it itself.
class QuietWindow : public WindowSink {
 public:
  void append_line(const char*) override {}
  int information(const char* text) override {
    // The text is kept but never shown: load_structure reports a record-length mismatch through
    // its note instead.
    last = text;
    return 0;
  }
  std::string last;
};

class Report {
 public:
  explicit Report(bool quiet) : quiet_(quiet) {}
  ~Report() {
    if (out_ != nullptr) std::fclose(out_);
  }
  bool open() {
    // The report file is written anew on each run.
    out_ = std::fopen(kCheckReportFile, "w");
    return out_ != nullptr;
  }
  // A line of the report: standard output and the report file.
  void line(const std::string& text, bool summary = false) {
    // With -q only summary lines are written, to standard output and the file alike.
    if (quiet_ && !summary) return;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    if (out_ != nullptr) {
      std::fputs(text.c_str(), out_);
      std::fputc('\n', out_);
    }
  }
  void flush() {
    std::fflush(stdout);
    if (out_ != nullptr) std::fflush(out_);
  }

 private:
  bool quiet_;
  FILE* out_ = nullptr;
};

// The .LOCK test: the locks of a running repair or application program refuse the check.
// The locks are taken through one handle and held only while the check runs, so that no
// repair starts under it; .LOCK is never created.
class LockTest {
 public:
  ~LockTest() {
    // Closing the handle drops both locks at once.
    if (fd_ >= 0) close_handle(fd_);
  }
  // "" when the check may run, else the refusal.
  std::string acquire() {
    // Opened without creating: a missing ".LOCK" means no program has locks here, so the check
    // runs.
    fd_ = open_read_write(".LOCK");
    if (fd_ < 0) {
      if (errno == ENOENT) return "";  // no program of the application has run here
      return fmt("File .LOCK tidak bisa dibuka: %s", std::strerror(errno));
    }
    // The same bytes the guard locks: byte 1 for a repair, bytes 2 to 201 for application
    // programs; anything but a lock refuses the check.
    const LockResult repair = lock_range(fd_, kLockRepairByte, 1);
    if (repair == LockResult::kRefused)
      return "dtapprbl/dtubhver sedang dijalankan di terminal lain";
    if (repair != LockResult::kLocked) return "File .LOCK tidak bisa dikunci";
    const LockResult app = lock_range(fd_, kLockApplicationStart, kLockApplicationLength);
    if (app == LockResult::kRefused) return "Program run sedang jalan, harap dimatikan dulu";
    if (app != LockResult::kLocked) return "File .LOCK tidak bisa dikunci";
    return "";
  }

 private:
  int fd_ = -1;
};

constexpr const char* kUsage = "pvcheck [-q] [-d<dir_data>] [-j<dir_program>] <tabel> ... | all";

void write_help() {
  std::printf("pvcheck %s - memeriksa tabel Pranvel tanpa mengubah satu byte pun\n", kVersion);
  std::fputs(
      "Cara memakai: pvcheck <option> <tabel> <tabel> ...  atau  pvcheck <option> all\n"
      "\t-q \t \t => hanya baris ringkasan\n"
      "\t-d<dir_data>  \t => data dan struktur di direktori ini\n"
      "\t-j<dir_program>  => struktur dari direktori ini\n"
      "\t-h, --help \t => bantuan ini\n"
      "\t-v, --version \t => versi\n"
      "Laporan juga ditulis ke pvcheck.out di direktori kerja.\n"
      "Status keluar: 0 semua tabel bersih; 1 ada masalah; 2 ada yang tidak bisa diperiksa\n"
      "(juga option salah, atau dtapprbl/program aplikasi sedang jalan).\n",
      stdout);
}

// Loads the table's structure file read-only into the entry; "" or why it cannot be read.
std::string load_structure(IFIL& entry, std::vector<std::string>* notes) {
  const std::string path = table_str_path(entry);
  // The structure file is opened read-only here and handed to the loader.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return fmt("File %s tidak bisa dibuka: %s", path.c_str(), std::strerror(errno));
  RunContext& ctx = run_context();
  // For the load, the window sink, the windowed flag, the end-process handler and the pause
  // handler are all replaced, and they are restored afterwards in the reverse order, whether the
  // load returned or threw.
  QuietWindow quiet;
  WindowSink* old_sink = window_sink();
  const int16_t old_windowed = ctx.windowed;
  set_window_sink(&quiet);
  ctx.windowed = 1;
  const EndProcessHandler old_end =
      set_end_process_handler([](int status) { throw StructureEnd{status}; });
  // Any pause the load asks for is answered with EOF at once.
  const PauseHandler old_pause = set_pause_handler([] { return EOF; });
  std::string why;
  // -1 marks "fields not loaded", so rc 1 with no fields below reads as a lack of memory.
  entry.pnoofdoda = -1;
  int16_t rc = 0;
  try {
    rc = table_str_load(entry, f, path);
  } catch (const StructureEnd&) {
    why = fmt("File %s rusak", path.c_str());
  }
  std::fflush(stdout);
  set_pause_handler(old_pause);
  set_end_process_handler(old_end);
  ctx.windowed = old_windowed;
  set_window_sink(old_sink);
  std::fclose(f);
  if (!why.empty()) return why;
  // rc 1 with fields loaded is the record-length mismatch: the length the fields give is the
  // furthest field end rounded up to a multiple of 4, so a field at 10 with size 7 gives 17, shown
  // as 20.
  if (rc == 1 && entry.pnoofdoda <= 0) return fmt("Memori untuk %s tidak cukup", path.c_str());
  if (rc == 1) {
    int computed = 0;
    for (const DODA& d : entry.pdoda) computed = std::max(computed, d.foffset + d.fsize);
    notes->push_back(fmt("panjang rekord menurut field di %s = %d, reclen di posting.str = %u",
                         path.c_str(), (computed + 3) / 4 * 4, entry.reclen));
  }
  return "";
}

}  // namespace

std::string problem_line(const std::string& table, const CheckProblem& p) {
  // Each problem as "table: file posisi N: text", N being the byte position in that file.
  return fmt("%s: %s posisi %llu: ", table.c_str(), p.file.c_str(),
             static_cast<unsigned long long>(p.position)) +
         p.text;
}

std::string summary_line(const TableCheck& t) {
  switch (t.verdict) {
    case TableVerdict::kClean:
      return t.table + ": OK";
    case TableVerdict::kProblems:
      return fmt("%s: %zu masalah", t.table.c_str(), t.problems.size());
    case TableVerdict::kUnchecked:
      break;
  }
  return t.table + ": tidak bisa diperiksa: " + t.unchecked;
}

TableCheck check_table(const IFIL& entry, const std::string& dir) {
  // The checker lives only for this call; its result is moved out.
  return TableChecker(entry, dir).run();
}

int pvcheck_run(int argc, const char* const argv[]) {
  const char* program = argc > 0 ? argv[0] : "pvcheck";
  RunContext& ctx = run_context();
  ctx.program_name = "pvcheck";
  // Marks the run as one that runs without attendance.
  ctx.unattended = 1;
  // The folders are cleared so that none from an earlier run in this process is used.
  ctx.data_dir.clear();
  ctx.program_dir.clear();
  bool quiet = false;
  int first = 1;
  // --help and --version are found anywhere in the arguments, before any option is read; the first
  // of them decides.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      write_help();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("pvcheck: Versi: %s\n", kVersion);
      return 0;
    }
  }
  for (; first < argc; ++first) {
    const char* a = argv[first];
    // The options end at the first argument that does not start with "-", or that is "-" alone;
    // the option letter is read without case and its value follows it directly.
    if (a[0] != '-' || std::strlen(a) < 2) break;
    const char* value = a + 2;
    switch (std::tolower(static_cast<unsigned char>(a[1]))) {
      case 'q':
        quiet = true;
        break;
      case 'd':
        if (std::strlen(value) > kDataDirMax) {
          std::printf("Nama direktori data max %zu karakter\n", kDataDirMax);
          return kCheckIncomplete;
        }
        ctx.data_dir = value;
        break;
      case 'j':
        if (std::strlen(value) > kProgramDirMax) {
          std::fputs("Nama direktori max 20 karakter\n", stdout);
          return kCheckIncomplete;
        }
        ctx.program_dir = value;
        break;
      case 'h':
        write_help();
        return 0;
      case 'v':
        std::printf("%s: Versi: %s\n", program, kVersion);
        return 0;
      default:
        std::fprintf(stderr, "pvcheck: option %s tidak dikenal. Cara memakai: %s\n", a, kUsage);
        return kCheckIncomplete;
    }
  }
  // Options without a table name are a usage error.
  if (first >= argc) {
    std::printf("Usage: %s [-q] [-d<dir>] [-j<dir>] <file_name> <file_name>  or  %s all\n", program,
                program);
    return kCheckIncomplete;
  }

  Report report(quiet);
  // The report is opened before the lock test, so a refusal is written to it as well.
  if (!report.open()) {
    std::printf("Tidak bisa membuka file %s: %s\n", kCheckReportFile, std::strerror(errno));
    return kCheckIncomplete;
  }
  LockTest locks;
  // The locks stay held until locks is destroyed when the run returns, so no repair can start
  // during the check.
  const std::string refusal = locks.acquire();
  if (!refusal.empty()) {
    report.line("pvcheck: " + refusal + "; tidak ada tabel yang diperiksa", true);
    report.flush();
    return kCheckIncomplete;
  }

  const std::string posting = posting_path();
  FILE* f = std::fopen(posting.c_str(), "rb");
  if (f == nullptr) {
    report.line(fmt("pvcheck: Tidak bisa membuka %s: %s", posting.c_str(), std::strerror(errno)),
                true);
    report.flush();
    return kCheckIncomplete;
  }
  // Any nonzero result from loading posting.str counts as a damaged file.
  const int16_t loaded = pst_load(f, posting);
  std::fclose(f);
  std::fflush(stdout);
  if (loaded != 0) {
    report.line(fmt("pvcheck: File %s rusak", posting.c_str()), true);
    report.flush();
    return kCheckIncomplete;
  }

  // The tables asked for, in order; an unknown name cannot be checked.
  std::vector<std::vector<IFIL>::size_type> chosen;
  std::vector<std::string> unknown;
  std::vector<IFIL>& catalog = dictionary().catalog;
  for (int j = first; j < argc; ++j) {
    // "all" or "ALL" adds the whole catalog; a table named again is checked again.
    if (std::strcmp(argv[j], "all") == 0 || std::strcmp(argv[j], "ALL") == 0) {
      for (size_t c = 0; c < catalog.size(); ++c) chosen.push_back(c);
      continue;
    }
    // A negative result means the name is not in the catalog.
    const int16_t c = DT_FINDFIL(argv[j]);
    if (c < 0) {
      unknown.push_back(argv[j]);
    } else {
      chosen.push_back(static_cast<size_t>(c));
    }
  }

  int clean = 0, damaged = 0, unchecked = 0;
  // Unknown names are reported before any table is checked, whatever their place among the
  // arguments.
  for (const std::string& name : unknown) {
    report.line(
        fmt("%s: tidak bisa diperiksa: tabel tidak ada di %s", name.c_str(), posting.c_str()),
        true);
    ++unchecked;
  }
  for (size_t c : chosen) {
    // A copy, because load_structure fills the entry with the structure file's contents.
    IFIL entry = catalog[c];
    std::vector<std::string> notes;
    TableCheck t;
    t.table = entry.tblname;
    const std::string why = load_structure(entry, &notes);
    if (!why.empty()) {
      t.verdict = TableVerdict::kUnchecked;
      t.unchecked = why;
    } else {
      t = check_table(entry, ctx.data_dir);
      for (const std::string& n : notes) {
        // Notes go before the checker's problems, and a note makes a clean table one with
        // problems.
        t.problems.insert(t.problems.begin(), CheckProblem{entry.tblname + ".str", 0, n});
        if (t.verdict == TableVerdict::kClean) t.verdict = TableVerdict::kProblems;
      }
    }
    for (const CheckProblem& p : t.problems) report.line(problem_line(t.table, p));
    report.line(summary_line(t), true);
    report.flush();
    switch (t.verdict) {
      case TableVerdict::kClean:
        ++clean;
        break;
      case TableVerdict::kProblems:
        ++damaged;
        break;
      case TableVerdict::kUnchecked:
        ++unchecked;
        break;
    }
  }
  // The dictionary is released only once every table has been checked.
  pst_release();
  report.line(fmt("Hasil pvcheck: %d tabel diperiksa, %d OK, %d bermasalah, %d tidak bisa "
                  "diperiksa",
                  clean + damaged + unchecked, clean, damaged, unchecked),
              true);
  report.flush();
  // Any unchecked table decides the status; otherwise any table with problems; else all were
  // clean.
  if (unchecked > 0) return kCheckIncomplete;
  return damaged > 0 ? kCheckProblems : kCheckClean;
}
