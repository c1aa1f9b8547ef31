#include "check/datafile.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "check/members.h"
#include "check/text.h"
#include "engine/codec.h"
#include "engine/header.h"
#include "engine/keys.h"
#include "engine/records.h"
#include "engine/walker.h"

namespace {

// The key a record gives one index, as shown in the report ("none" when null).
std::string key_of_record(TableContext& c, const IndexPlan& x, uint32_t pos) {
  std::vector<uint8_t> rec;
  size_t used = 0;
  if (!c.variable) {
    rec.resize(c.reclen);
    if (!c.dat.read(pos, rec.data(), c.reclen)) return "?";
    used = c.reclen;
  } else {
    uint8_t ah[kAreaHeaderSize];
    if (!c.dat.read(int64_t{pos} - kAreaHeaderSize, ah, sizeof ah)) return "?";
    used = get16(ah + kAreaUsed);
    rec.assign(std::max<size_t>(used, c.reclen), 0);
    if (!c.dat.read(pos, rec.data(), used)) return "?";
  }
  c.record_span = rec.size();
  uint8_t key[kMaxKeyLength + kRecordPositionBytes];
  const int len = key_build(x.desc, std::span<const uint8_t>(rec.data(), rec.size()), used,
                            c.reclen, x.def->iallowdup != 0, pos, std::span<uint8_t>(key));
  if (len <= 0) return "kosong (tidak ada kunci)";
  return show_key(key, static_cast<size_t>(len));
}

// The deleted chain is a stack from the header's head through the links of the records.
void check_deleted_chain(TableContext& c) {
  std::vector<uint8_t> on_chain(c.deleted.size(), 0);
  uint64_t from = kHdrDeletedHead;  // where the link being followed is kept
  uint32_t p = c.h.deleted_head;
  while (p != 0) {
    const int64_t off = int64_t{p} - c.first;
    if (off < 0 || off / c.reclen >= c.records) {
      c.dat_problem(from, fmt("tautan rantai hapus %u di luar daerah rekord (%u sampai %lld)", p,
                              c.first, static_cast<long long>(c.first + c.records * c.reclen - 1)));
      break;
    }
    if (off % c.reclen != 0) {
      c.dat_problem(
          from, fmt("tautan rantai hapus %u tidak di batas rekord (kelipatan %u)", p, c.reclen));
      break;
    }
    const size_t i = static_cast<size_t>(off / c.reclen);
    if (on_chain[i]) {
      c.dat_problem(from, fmt("rantai hapus berputar: tautan %u kembali ke rekord yang sudah ada "
                              "di rantai",
                              p));
      break;
    }
    on_chain[i] = 1;
    if (!c.deleted[i]) {
      c.dat_problem(p, "rekord di rantai hapus tidak bertanda hapus (byte pertama bukan 0xFF)");
      break;
    }
    from = p + kDeletedLink;
    p = c.links[i];
  }
  for (size_t i = 0; i < c.deleted.size(); ++i) {
    if (c.deleted[i] && !on_chain[i]) {
      c.dat_problem(c.first + i * c.reclen, "rekord bertanda hapus tidak ada di rantai hapus");
    }
  }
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
  c.deleted.assign(static_cast<size_t>(count), 0);
  c.links.assign(static_cast<size_t>(count), 0);
  std::vector<uint8_t> rec(c.reclen);
  c.record_span = c.reclen;
  int64_t active = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t p = static_cast<uint32_t>(first + i * c.reclen);
    if (!c.dat.read(p, rec.data(), c.reclen)) {
      c.dat_problem(p, "rekord tidak bisa dibaca");
      c.deleted.resize(static_cast<size_t>(i));
      break;
    }
    if (rec[0] == kDeletedMark) {
      c.deleted[static_cast<size_t>(i)] = 1;
      c.links[static_cast<size_t>(i)] = get32(rec.data() + kDeletedLink);
      continue;
    }
    ++active;
    add_keys(c, rec.data(), c.reclen, p);
  }
  c.records = static_cast<int64_t>(c.deleted.size());
  if (c.h.active_count != active) {
    c.dat_problem(kHdrActiveCount, fmt("jumlah rekord aktif %d, seharusnya %lld", c.h.active_count,
                                       static_cast<long long>(active)));
  }
  check_deleted_chain(c);
}

// The areas of a variable-length data file, from the first node size to the logical end.
bool scan_areas(TableContext& c) {
  const uint16_t n = c.h.node_size;
  if (n == 0 || n % 128 != 0 || n > kEngineNodeSize) {
    c.dat_problem(kHdrNodeSize, fmt("ukuran node %u, seharusnya 128 atau 256", n));
    return false;
  }
  const int64_t end = std::min<int64_t>(c.h.logical_end, c.dat.size() - 1);
  int64_t p = int64_t{n} + kAreaHeaderSize;
  std::vector<uint8_t> rec;
  bool complete = true;
  while (p - static_cast<int64_t>(kAreaHeaderSize) <= end) {
    uint8_t ah[kAreaHeaderSize];
    if (p - 1 > end || !c.dat.read(p - kAreaHeaderSize, ah, sizeof ah)) {
      c.dat_problem(p - kAreaHeaderSize, "kepala area terpotong oleh akhir logis");
      complete = false;
      break;
    }
    Area a{static_cast<uint32_t>(p), get16(ah + kAreaMark), get16(ah + kAreaSpace),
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
    if (a.used > a.space) {
      c.dat_problem(head, fmt("panjang terpakai %u melebihi ruang area %u", a.used, a.space));
    } else if (a.mark == kAreaActive && a.used == 0) {
      c.dat_problem(head, "area rekord dengan panjang terpakai 0, seharusnya area kosong 0xFDFD");
    } else if (a.mark == kAreaFree && a.used != 0) {
      c.dat_problem(head, fmt("area kosong dengan panjang terpakai %u, seharusnya 0", a.used));
    } else if (a.mark == kAreaNode && (a.space != n || a.used != n)) {
      c.dat_problem(
          head, fmt("area node dengan ruang %u dan panjang %u, seharusnya %u", a.space, a.used, n));
    } else if (a.mark == kAreaActive) {
      rec.assign(std::max<size_t>(a.used, c.reclen), 0);
      c.record_span = rec.size();
      if (!c.dat.read(p, rec.data(), a.used)) {
        c.dat_problem(p, "rekord tidak bisa dibaca");
      } else {
        add_keys(c, rec.data(), a.used, a.pos);
      }
    }
    c.areas.push_back(a);
    p += a.space + static_cast<int64_t>(kAreaHeaderSize);
  }
  if (complete && p - static_cast<int64_t>(kAreaHeaderSize) != int64_t{c.h.logical_end} + 1 &&
      c.h.logical_end < c.dat.size()) {
    c.dat_problem(kHdrLogicalEnd,
                  fmt("akhir logis %d, seharusnya %lld: akhir area terakhir", c.h.logical_end,
                      static_cast<long long>(p - kAreaHeaderSize - 1)));
  }
  return true;
}

}  // namespace

bool check_data_file(TableContext& c) {
  uint8_t img[kHeaderSize];
  if (!c.dat.read(0, img, sizeof img)) {
    c.dat_problem(0, fmt("file hanya %lld byte, lebih pendek dari header 64 byte",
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
  if (c.h.logical_end >= c.dat.size()) {
    c.dat_problem(kHdrLogicalEnd, fmt("akhir logis %d di luar file, seharusnya paling besar %lld",
                                      c.h.logical_end, static_cast<long long>(c.dat.size() - 1)));
  }
  if (!readable) return false;
  c.reclen = c.h.record_length;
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
  std::vector<WalkedKey> keys;
  const WalkResult w = walk_index_keys(c.dat_path, 0, &keys);
  for (const WalkProblem& wp : w.problems) {
    c.dat_problem(wp.node != 0 ? wp.node : kHdrRoot, "indeks ruang: " + wp.text);
  }
  if (!w.opened) return;
  std::vector<std::pair<uint16_t, uint32_t>> want, have;
  int64_t node_areas = 0;
  for (const Area& a : c.areas) {
    if (a.mark == kAreaFree) want.push_back({a.space, a.pos});
    if (a.mark == kAreaNode) ++node_areas;
  }
  for (const WalkedKey& k : keys) {
    if (k.key.size() != 6) continue;
    have.push_back({static_cast<uint16_t>((k.key[0] << 8) | k.key[1]), k.position});
  }
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  // Reported in file order.
  const auto by_position = [](const auto& a, const auto& b) { return a.second < b.second; };
  std::vector<std::pair<uint16_t, uint32_t>> missing, extra;
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                      std::back_inserter(missing));
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                      std::back_inserter(extra));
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
  // In a variable-length data file the active count is the space index's key count.
  if (c.h.active_count != static_cast<int64_t>(want.size())) {
    c.dat_problem(kHdrActiveCount,
                  fmt("jumlah kunci indeks ruang %d, seharusnya %zu (jumlah area kosong)",
                      c.h.active_count, want.size()));
  }
  if (w.nodes != node_areas) {
    c.dat_problem(kHdrRoot,
                  fmt("%lld area node 0xFBFB, indeks ruang memakai %lld node",
                      static_cast<long long>(node_areas), static_cast<long long>(w.nodes)));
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
    auto it = std::lower_bound(c.areas.begin(), c.areas.end(), pos,
                               [](const Area& a, uint32_t p) { return a.pos < p; });
    if (it == c.areas.end() || it->pos != pos) return "posisi itu bukan awal area";
    if (it->mark != kAreaActive || it->used == 0) {
      return fmt("area itu bukan rekord aktif (tanda 0x%04X)", it->mark);
    }
  }
  return "kunci rekord itu " + key_of_record(c, x, pos);
}
