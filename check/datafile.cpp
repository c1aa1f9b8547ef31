#include "check/datafile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "check/members.h"
#include "check/text.h"
#include "dictionary/dictionary.h"
#include "engine/codec.h"
#include "engine/header.h"
#include "engine/keys.h"
#include "engine/records.h"
#include "engine/walker.h"
#include "runtime/work_progress.h"

namespace {

// One area of a variable-length data file.
struct Area {
  uint32_t pos = 0;  // record position: the first byte after the area header
  uint16_t mark = 0;
  uint16_t space = 0;
  uint16_t used = 0;
};

// The scan keeps the place of every kAreaMarkEvery-th area; what_is_at reads on from there.
constexpr int64_t kAreaMarkEvery = 16;

// The space index's key of a free area: its space, then its record position, each most
// significant byte first.
void space_key(uint16_t space, uint32_t pos, uint8_t* key) {
  key[0] = static_cast<uint8_t>(space >> 8);
  key[1] = static_cast<uint8_t>(space);
  for (int i = 0; i < 4; ++i) key[2 + i] = static_cast<uint8_t>(pos >> (24 - 8 * i));
}

void add_free_area(TableContext& c, const Area& a) {
  ++c.free_count;
  if (!c.free_areas) return;
  uint8_t key[6];
  space_key(a.space, a.pos, key);
  if (!c.free_areas->add(key, a.pos)) {
    sort_failed(c);
    c.free_areas.reset();
  }
}

// The highest serial value of the active records, read where the repair's key reload reads it:
// at the serial field of every index with a serial-number segment. The reload raises the
// header's serial number to it; a table the repair refuses for a key definition gets none.
class SerialScan {
 public:
  explicit SerialScan(const TableContext& c) {
    if (c.options.quick) return;
    for (const IndexPlan& x : c.plans) {
      if (!x.buildable) {
        offsets_.clear();
        return;
      }
      if (const uint16_t o = serial_field_offset(x.desc); o != 0) offsets_.push_back(o);
    }
  }

  void record(std::span<const uint8_t> rec) {
    for (const uint16_t o : offsets_) {
      if (const std::optional<uint32_t> v = read_serial(rec, o); v && *v > highest_) {
        highest_ = *v;
      }
    }
  }

  void check(TableContext& c) const {
    if (highest_ > c.h.serial_number) {
      c.dat_problem(kHdrSerialNumber,
                    fmt("nomor seri %u, seharusnya %u (nomor seri tertinggi di rekord)",
                        c.h.serial_number, highest_));
    }
  }

 private:
  std::vector<uint16_t> offsets_;
  uint32_t highest_ = 0;  // no serial value is below 0, the least a header holds
};

// The key a record gives one index, as shown in the report ("none" when null).
std::string key_of_record(TableContext& c, const IndexPlan& x, uint32_t pos) {
  std::vector<uint8_t> rec;
  size_t used = 0;
  if (!c.variable) {
    rec.resize(c.reclen);
    if (!c.dat.read_scattered(pos, rec.data(), c.reclen)) return "?";
    used = c.reclen;
  } else {
    uint8_t ah[kAreaHeaderSize];
    if (!c.dat.read_scattered(int64_t{pos} - kAreaHeaderSize, ah, sizeof ah)) return "?";
    used = get16(ah + kAreaUsed);
    rec.assign(std::max<size_t>(used, c.reclen), 0);
    if (!c.dat.read_scattered(pos, rec.data(), used)) return "?";
  }
  c.record_span = rec.size();
  uint8_t key[kMaxKeyLength + kRecordPositionBytes];
  const int len = key_build(x.desc, std::span<const uint8_t>(rec.data(), rec.size()), used,
                            c.reclen, x.def->iallowdup != 0, pos, std::span<uint8_t>(key));
  if (len <= 0) return "kosong (tidak ada kunci)";
  return show_key(key, static_cast<size_t>(len));
}

// The deleted chain is a stack from the header's head through the links of the records, read
// from the file as it is followed. Returns the number of records on the chain, or -1 when it
// could not be followed to its end.
int64_t follow_deleted_chain(TableContext& c, std::vector<bool>* on_chain) {
  on_chain->assign(static_cast<size_t>(c.records), false);
  uint64_t from = kHdrDeletedHead;  // where the link being followed is kept
  uint32_t p = c.h.deleted_head;
  int64_t length = 0;
  WorkProgress progress(fmt("Memeriksa rantai hapus %s", c.dat_name.c_str()), 0);
  while (p != 0) {
    progress.step();
    const int64_t off = int64_t{p} - c.first;
    if (off < 0 || off / c.reclen >= c.records) {
      c.dat_problem(from, fmt("tautan rantai hapus %u di luar daerah rekord (%u sampai %lld)", p,
                              c.first, static_cast<long long>(c.first + c.records * c.reclen - 1)));
      return -1;
    }
    if (off % c.reclen != 0) {
      c.dat_problem(
          from, fmt("tautan rantai hapus %u tidak di batas rekord (kelipatan %u)", p, c.reclen));
      return -1;
    }
    const size_t i = static_cast<size_t>(off / c.reclen);
    if ((*on_chain)[i]) {
      c.dat_problem(from, fmt("rantai hapus berputar: tautan %u kembali ke rekord yang sudah ada "
                              "di rantai",
                              p));
      return -1;
    }
    (*on_chain)[i] = true;
    uint8_t head[1 + 4];
    if (!c.dat.read_scattered(p, head, sizeof head)) {
      c.dat_problem(p, "rekord tidak bisa dibaca");
      return -1;
    }
    if (head[0] != kDeletedMark) {
      c.dat_problem(p, "rekord di rantai hapus tidak bertanda hapus (byte pertama bukan 0xFF)");
      return -1;
    }
    ++length;
    from = p + kDeletedLink;
    p = get32(head + kDeletedLink);
  }
  return length;
}

void check_deleted_chain(TableContext& c) {
  std::vector<bool> on_chain;
  follow_deleted_chain(c, &on_chain);
  for (size_t i = 0; i < c.deleted.size(); ++i) {
    if (c.deleted[i] && !on_chain[i]) {
      c.dat_problem(c.first + i * c.reclen, "rekord bertanda hapus tidak ada di rantai hapus");
    }
  }
}

// The active count a fixed-length file's header gives, against what was counted.
void check_active_count(TableContext& c, int64_t active) {
  if (c.h.active_count != active) {
    c.dat_problem(kHdrActiveCount, fmt("jumlah rekord aktif %d, seharusnya %lld", c.h.active_count,
                                       static_cast<long long>(active)));
  }
}

// Past the records that the logical end holds, the repair's rescan takes every whole record
// place up to the file's end as a record: one that begins with the deleted mark joins the
// deleted chain, as the places the engine grows a file by ahead of need do, and any other
// becomes an active record. Those are reported.
void check_past_the_end(TableContext& c, int64_t count) {
  int64_t taken = 0;
  int64_t first_taken = 0, last_taken = 0;
  for (int64_t p = c.first + count * c.reclen; p + c.reclen <= c.dat.size(); p += c.reclen) {
    uint8_t mark = 0;
    if (!c.dat.read(p, &mark, 1)) break;  // the rescan, too, ends at a place it cannot read
    if (mark == kDeletedMark) continue;
    if (taken++ == 0) first_taken = p;
    last_taken = p;
  }
  if (taken == 0) return;
  c.dat_problem(
      static_cast<uint64_t>(first_taken),
      fmt("rekord utuh melewati akhir logis %d tanpa tanda hapus (byte pertama bukan "
          "0xFF): dtapprbl menjadikannya rekord aktif; %lld rekord seperti ini, dari "
          "posisi ini sampai posisi %lld",
          c.h.logical_end, static_cast<long long>(taken), static_cast<long long>(last_taken)));
}

void scan_records(TableContext& c) {
  const uint32_t first = first_record_position(c.reclen);
  c.first = first;
  const int64_t end = std::min<int64_t>(c.h.logical_end, c.dat.size() - 1);
  if (c.h.logical_end < static_cast<int64_t>(first) - 1 ||
      (c.h.logical_end + 1 - static_cast<int64_t>(first)) % c.reclen != 0) {
    c.dat_problem(kHdrLogicalEnd,
                  fmt("akhir logis %d tidak di batas rekord, seharusnya %u - 1 ditambah "
                      "kelipatan %u",
                      c.h.logical_end, first, c.reclen));
  }
  const int64_t count = end < first ? 0 : (end + 1 - first) / c.reclen;
  if (c.options.quick) {
    // Without reading the records: the chain's length tells the active count.
    c.records = count;
    std::vector<bool> on_chain;
    const int64_t deleted = follow_deleted_chain(c, &on_chain);
    if (deleted >= 0) {
      c.active_records = count - deleted;
      check_active_count(c, c.active_records);
    }
    check_past_the_end(c, count);
    return;
  }
  c.deleted.assign(static_cast<size_t>(count), false);
  std::vector<uint8_t> rec(c.reclen);
  c.record_span = c.reclen;
  SerialScan serial(c);
  int64_t active = 0;
  {
    WorkProgress progress(fmt("Memeriksa data %s", c.dat_name.c_str()),
                          static_cast<uint64_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      progress.step();
      const uint32_t p = static_cast<uint32_t>(first + i * c.reclen);
      if (!c.dat.read(p, rec.data(), c.reclen)) {
        c.dat_problem(p, "rekord tidak bisa dibaca");
        c.deleted.resize(static_cast<size_t>(i));
        break;
      }
      if (rec[0] == kDeletedMark) {
        c.deleted[static_cast<size_t>(i)] = true;
        continue;
      }
      ++active;
      serial.record(rec);
      add_keys(c, rec.data(), c.reclen, p);
    }
  }
  c.records = static_cast<int64_t>(c.deleted.size());
  c.active_records = active;
  check_active_count(c, active);
  check_deleted_chain(c);
  serial.check(c);
  check_past_the_end(c, count);
}

// The areas of a variable-length data file, from the first node size to the logical end.
bool scan_areas(TableContext& c) {
  const uint16_t n = c.h.node_size;
  // The repair refuses any other node size: it cannot tell which of the two was meant.
  if (n != 128 && n != 256) {
    c.lasting_problem(c.dat_name, kHdrNodeSize, fmt("ukuran node %u, seharusnya 128 atau 256", n));
    if (n == 0 || n % 128 != 0 || n > kRunNodeSize) return false;
  }
  const int64_t end = std::min<int64_t>(c.h.logical_end, c.dat.size() - 1);
  int64_t p = int64_t{n} + kAreaHeaderSize;
  std::vector<uint8_t> rec;
  SerialScan serial(c);
  bool complete = true;
  int64_t areas = 0;
  int64_t active = 0;
  WorkProgress progress(fmt("Memeriksa data %s", c.dat_name.c_str()), 0);
  while (p - static_cast<int64_t>(kAreaHeaderSize) <= end) {
    progress.step();
    uint8_t ah[kAreaHeaderSize];
    if (p - 1 > end || !c.dat.read(p - kAreaHeaderSize, ah, sizeof ah)) {
      c.dat_problem(p - kAreaHeaderSize, "kepala area terpotong oleh akhir logis");
      complete = false;
      break;
    }
    const Area a{static_cast<uint32_t>(p), get16(ah + kAreaMark), get16(ah + kAreaSpace),
                 get16(ah + kAreaUsed)};
    const int64_t head = p - kAreaHeaderSize;
    if (a.mark != kAreaActive && a.mark != kAreaFree && a.mark != kAreaNode) {
      c.dat_problem(head, fmt("area bertanda 0x%04X, seharusnya 0xFAFA, 0xFDFD atau 0xFBFB; "
                              "area sesudahnya tidak diperiksa",
                              a.mark));
      complete = false;
      break;
    }
    if (p + a.space - 1 > end) {
      c.dat_problem(head, fmt("area dengan ruang %u berakhir di %lld, sesudah akhir logis %d",
                              a.space, static_cast<long long>(p + a.space - 1), c.h.logical_end));
      complete = false;
      break;
    }
    // Nothing reads the used length of a free area, and the repair leaves it as it is.
    if (a.mark != kAreaFree && a.used > a.space) {
      c.dat_problem(head, fmt("panjang terpakai %u melebihi ruang area %u", a.used, a.space));
    } else if (a.mark == kAreaActive && a.used == 0) {
      c.dat_problem(head, "area rekord dengan panjang terpakai 0, seharusnya area kosong 0xFDFD");
    } else if (a.mark == kAreaNode && (a.space != n || a.used != n)) {
      c.dat_problem(
          head, fmt("area node dengan ruang %u dan panjang %u, seharusnya %u", a.space, a.used, n));
    } else if (a.mark == kAreaActive && c.options.quick) {
      ++active;
    } else if (a.mark == kAreaActive) {
      ++active;
      rec.assign(std::max<size_t>(a.used, c.reclen), 0);
      c.record_span = rec.size();
      if (!c.dat.read(p, rec.data(), a.used)) {
        c.dat_problem(p, "rekord tidak bisa dibaca");
      } else {
        serial.record(rec);
        add_keys(c, rec.data(), a.used, a.pos);
      }
    }
    if (areas++ % kAreaMarkEvery == 0) c.area_marks.push_back(a.pos);
    if (a.mark == kAreaFree) add_free_area(c, a);
    if (a.mark == kAreaNode) ++c.node_areas;
    p += a.space + static_cast<int64_t>(kAreaHeaderSize);
  }
  c.areas_end = p;
  serial.check(c);
  if (complete) c.active_records = active;
  if (complete && p - static_cast<int64_t>(kAreaHeaderSize) != int64_t{c.h.logical_end} + 1 &&
      c.h.logical_end < c.dat.size()) {
    c.dat_problem(kHdrLogicalEnd,
                  fmt("akhir logis %d, seharusnya %lld: akhir area terakhir", c.h.logical_end,
                      static_cast<long long>(p - kAreaHeaderSize - 1)));
  }
  return true;
}

// The file mode the header keeps once the repair has opened the table as the application
// does, with datmode: the opening stores its mode, the variable-length flag added, unless the
// mode is read-only.
void check_file_mode(TableContext& c) {
  int16_t want = c.e.datmode;
  if ((want & kModeShared) && (want & kModeReadOnly)) want &= ~kModeShared;
  if (want & kModeReadOnly) want = kModePermanent;
  if (c.variable) want |= kModeVariable;
  // The repair refuses a table whose variable-length flag differs from datmode's; it clears the
  // mode of a header older than version 80 first.
  if (c.h.version < kOldHeaderVersion && (c.e.datmode & kModeVariable)) {
    c.lasting_problem(c.dat_name, kHdrFileMode,
                      fmt("mode file %d, dikosongkan dtapprbl karena versi %d di bawah %d; "
                          "seharusnya %d (datmode %d di posting.str)",
                          c.h.file_mode, c.h.version, kOldHeaderVersion, want, c.e.datmode));
    return;
  }
  // Read-only, the header keeps what the key reload's own opening stored, and a table without
  // indexes is not reopened by the repair at all.
  if ((c.e.datmode & kModeReadOnly) && c.e.noofidx <= 0 &&
      (c.h.file_mode & kModeVariable) == (c.e.datmode & kModeVariable)) {
    return;
  }
  if (c.h.file_mode == want) return;
  std::string text = fmt("mode file %d, seharusnya %d (datmode %d di posting.str)", c.h.file_mode,
                         want, c.e.datmode);
  const int16_t seen = c.h.version < kOldHeaderVersion ? 0 : c.h.file_mode;
  if ((seen & kModeVariable) != (c.e.datmode & kModeVariable)) {
    c.lasting_problem(c.dat_name, kHdrFileMode, std::move(text));
  } else {
    c.dat_problem(kHdrFileMode, std::move(text));
  }
}

// The logical and the physical end. A file cut inside its reserved header area holds no record:
// the repair gives it the ends of an empty file, past the file's last byte, and nothing reads
// the bytes missing there. Past the logical end the engine grows a file ahead of need, up to
// the physical end.
void check_ends(TableContext& c) {
  int64_t empty_end = -1;
  if (c.variable) {
    empty_end = int64_t{c.h.node_size} - 1;
  } else if (c.h.record_length != 0) {
    empty_end = int64_t{first_record_position(c.h.record_length)} - 1;
  }
  const int64_t last = c.dat.size() - 1;
  if (c.h.logical_end > last && c.h.logical_end != empty_end) {
    c.dat_problem(kHdrLogicalEnd, fmt("akhir logis %d di luar file, seharusnya paling besar %lld",
                                      c.h.logical_end, static_cast<long long>(last)));
  }
  if (c.h.physical_end < c.h.logical_end) {
    c.dat_problem(kHdrPhysicalEnd, fmt("akhir fisik %d, seharusnya paling kecil akhir logis %d",
                                       c.h.physical_end, c.h.logical_end));
  } else if (c.h.physical_end > last && c.h.physical_end != empty_end) {
    c.dat_problem(kHdrPhysicalEnd, fmt("akhir fisik %d di luar file, seharusnya paling besar %lld",
                                       c.h.physical_end, static_cast<long long>(last)));
  }
}

}  // namespace

bool check_data_file(TableContext& c) {
  uint8_t img[kHeaderSize];
  if (!c.dat.read(0, img, sizeof img)) {
    // The repair reads the header it repairs: without one it refuses the file at every run.
    c.lasting_problem(c.dat_name, 0,
                      fmt("file hanya %lld byte, lebih pendek dari header 64 byte",
                          static_cast<long long>(c.dat.size())));
    return false;
  }
  decode_header(img, c.h);
  c.variable = (c.e.datmode & kModeVariable) != 0;
  bool readable = true;
  if (c.h.version != kEngineVersion) {
    c.dat_problem(kHdrVersion, fmt("versi %d, seharusnya %d", c.h.version, kEngineVersion));
  }
  const int16_t want_type = c.variable ? kTypeVariableData : kTypeFixedData;
  if (c.h.file_type != want_type) {
    c.dat_problem(kHdrFileType, fmt("tipe file %d, seharusnya %d (mode %d di posting.str)",
                                    c.h.file_type, want_type, c.e.datmode));
    readable = false;
  }
  if (c.h.record_length != c.e.reclen) {
    c.lasting_problem(c.dat_name, kHdrRecordLength,
                      fmt("panjang rekord %u, seharusnya %u (reclen di posting.str)",
                          c.h.record_length, c.e.reclen));
    readable = false;
  }
  if (c.h.update_flag == kUpdateCompacted) {
    c.dat_problem(kHdrUpdateFlag,
                  "tanda update 'c': data sudah dimampatkan dan index harus di-rebuild; "
                  "seharusnya 0");
  } else if (c.h.update_flag == 0xFF) {
    c.dat_problem(kHdrUpdateFlag,
                  "tanda update 0xFF: file tidak ditutup dengan baik (rebuild terputus); "
                  "seharusnya 0");
  } else if (c.h.update_flag != 0) {
    c.dat_problem(
        kHdrUpdateFlag,
        fmt("tanda update 0x%02X: file tidak ditutup dengan baik; seharusnya 0", c.h.update_flag));
  }
  if (c.h.member_count != 0) {
    c.dat_problem(kHdrMemberCount, fmt("jumlah anggota %d, seharusnya 0", c.h.member_count));
  }
  // A fixed-length data file has no nodes and no key; other values make every open refuse it.
  if (!c.variable && c.h.node_size != 0) {
    c.dat_problem(kHdrNodeSize, fmt("ukuran node %u, seharusnya 0", c.h.node_size));
  }
  if (!c.variable && c.h.key_length != 0) {
    c.dat_problem(kHdrKeyLength, fmt("panjang kunci %d, seharusnya 0", c.h.key_length));
  }
  if (c.h.member_number != 0) {
    c.dat_problem(kHdrMemberNumber, fmt("nomor anggota %d, seharusnya 0", c.h.member_number));
  }
  if (c.h.extension_size != c.e.datextsiz) {
    c.dat_problem(kHdrExtensionSize,
                  fmt("ukuran perluasan %u, seharusnya %u (datextsiz di posting.str)",
                      c.h.extension_size, c.e.datextsiz));
  }
  check_file_mode(c);
  check_ends(c);
  if (!readable) return false;
  c.reclen = c.h.record_length;
  if (!c.options.quick) begin_keys(c);
  if (c.variable) return scan_areas(c);
  if (c.reclen < kMinRecordLength) {
    c.lasting_problem(c.dat_name, kHdrRecordLength,
                      fmt("panjang rekord %u, paling kecil %u", c.reclen, kMinRecordLength));
    return false;
  }
  scan_records(c);
  return true;
}

void check_space_index(TableContext& c) {
  // In a variable-length data file the active count is the space index's key count.
  const auto check_count = [&c] {
    if (c.h.active_count != c.free_count) {
      c.dat_problem(kHdrActiveCount,
                    fmt("jumlah kunci indeks ruang %d, seharusnya %lld (jumlah area kosong)",
                        c.h.active_count, static_cast<long long>(c.free_count)));
    }
  };
  if (c.options.quick) {
    check_count();
    return;
  }
  std::unique_ptr<KeySorter> want = std::move(c.free_areas);
  if (want && !want->finish()) {
    sort_failed(c);
    want.reset();
  }
  // The free areas the space index misses and the entries it has of no such free area. Its
  // entries are merged with the free areas while it is walked; out of order, they are sorted
  // from a second walk first.
  std::vector<std::pair<uint16_t, uint32_t>> missing, extra;
  const uint8_t* head = nullptr;
  uint32_t head_pos = 0;
  bool has_head = want && want->next(&head, &head_pos);
  uint8_t last[8] = {};  // 6 used, as key
  uint32_t last_pos = 0;
  bool started = false, in_order = true;
  const auto take = [&](const uint8_t* key, uint32_t pos) {
    while (has_head && want->compare(head, head_pos, key, pos) < 0) {
      missing.push_back({static_cast<uint16_t>((head[0] << 8) | head[1]), head_pos});
      has_head = want->next(&head, &head_pos);
    }
    if (has_head && want->compare(head, head_pos, key, pos) == 0) {
      has_head = want->next(&head, &head_pos);
    } else {
      extra.push_back({static_cast<uint16_t>((key[0] << 8) | key[1]), pos});
    }
  };
  const auto visit = [&](const uint8_t* walked, int len, uint32_t pos) {
    if (!want || !in_order || len != 6) return;
    uint8_t key[8];  // 6 used; 8 keeps the word-wise comparison inside it
    space_key(static_cast<uint16_t>((walked[0] << 8) | walked[1]), pos, key);
    if (started && want->compare(key, pos, last, last_pos) < 0) {
      in_order = false;
      return;
    }
    started = true;
    std::memcpy(last, key, 6);
    last_pos = pos;
    take(key, pos);
  };
  const WalkResult w = walk_index(c.dat_path, 0, visit);
  for (const WalkProblem& wp : w.problems) {
    c.dat_problem(wp.node != 0 ? wp.node : kHdrRoot, "indeks ruang: " + wp.text);
  }
  if (!w.opened) return;
  if (want && !in_order) {
    missing.clear();
    extra.clear();
    KeySorter have(6, 0, sort_budget());
    bool added = true;
    walk_index(c.dat_path, 0, [&](const uint8_t* walked, int len, uint32_t pos) {
      if (!added || len != 6) return;
      uint8_t key[8];  // 6 used; 8 keeps the word-wise comparison inside it
      space_key(static_cast<uint16_t>((walked[0] << 8) | walked[1]), pos, key);
      added = have.add(key, pos);
    });
    if (!added || !have.finish() || !want->rewind()) {
      sort_failed(c);
      want.reset();
    } else {
      has_head = want->next(&head, &head_pos);
      const uint8_t* key;
      uint32_t pos;
      while (have.next(&key, &pos)) take(key, pos);
      if (have.failed()) sort_failed(c);
    }
  }
  if (want) {
    while (has_head) {
      missing.push_back({static_cast<uint16_t>((head[0] << 8) | head[1]), head_pos});
      has_head = want->next(&head, &head_pos);
    }
    if (want->failed()) sort_failed(c);
    // Reported in file order.
    const auto by_position = [](const auto& x, const auto& y) { return x.second < y.second; };
    std::sort(missing.begin(), missing.end(), by_position);
    std::sort(extra.begin(), extra.end(), by_position);
    for (const auto& [space, pos] : missing) {
      c.dat_problem(pos - kAreaHeaderSize,
                    fmt("area kosong dengan ruang %u tidak ada di indeks ruang", space));
    }
    for (const auto& [space, pos] : extra) {
      c.dat_problem(pos >= kAreaHeaderSize ? pos - kAreaHeaderSize : pos,
                    fmt("indeks ruang memegang area %u dengan ruang %u, yang bukan area kosong "
                        "seperti itu",
                        pos, space));
    }
  }
  check_count();
  if (w.nodes != c.node_areas) {
    c.dat_problem(kHdrRoot,
                  fmt("%lld area node 0xFBFB, indeks ruang memakai %lld node",
                      static_cast<long long>(c.node_areas), static_cast<long long>(w.nodes)));
  }
}

std::string what_is_at(TableContext& c, const IndexPlan& x, uint32_t pos) {
  if (int64_t{pos} > c.h.logical_end) {
    return fmt("posisi itu di luar akhir logis %d", c.h.logical_end);
  }
  if (!c.variable) {
    const int64_t off = int64_t{pos} - c.first;
    if (off < 0 || off % c.reclen != 0) return "posisi itu bukan awal rekord";
    if (int64_t{pos} + c.reclen - 1 > c.h.logical_end) {
      return fmt("rekord itu berakhir di %lld, sesudah akhir logis %d",
                 static_cast<long long>(int64_t{pos} + c.reclen - 1), c.h.logical_end);
    }
    const size_t i = static_cast<size_t>(off / c.reclen);
    if (i >= c.deleted.size()) return "posisi itu di luar rekord yang terbaca";
    if (c.deleted[i]) return "rekord itu sudah dihapus";
  } else {
    // From the nearest kept area at or before pos, area by area as the scan went.
    auto it = std::upper_bound(c.area_marks.begin(), c.area_marks.end(), pos);
    if (it == c.area_marks.begin()) return "posisi itu bukan awal area";
    int64_t p = *--it;
    uint8_t ah[kAreaHeaderSize];
    while (p < pos && p < c.areas_end) {
      if (!c.dat.read_scattered(p - kAreaHeaderSize, ah, sizeof ah)) return "?";
      p += get16(ah + kAreaSpace) + static_cast<int64_t>(kAreaHeaderSize);
    }
    if (p != pos || p >= c.areas_end) return "posisi itu bukan awal area";
    if (!c.dat.read_scattered(p - kAreaHeaderSize, ah, sizeof ah)) return "?";
    const uint16_t mark = get16(ah + kAreaMark);
    const uint16_t used = get16(ah + kAreaUsed);
    if (mark != kAreaActive || used == 0) {
      return fmt("area itu bukan rekord aktif (tanda 0x%04X)", mark);
    }
    // Its key would be built from the bytes of the next area.
    if (used > get16(ah + kAreaSpace)) {
      return fmt("panjang terpakai %u area itu melebihi ruangnya %u", used, get16(ah + kAreaSpace));
    }
  }
  return "kunci rekord itu " + key_of_record(c, x, pos);
}
