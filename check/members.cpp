#include "check/members.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "check/datafile.h"
#include "check/text.h"
#include "engine/btree.h"
#include "engine/header.h"
#include "engine/keys.h"
#include "engine/walker.h"
#include "platform/fileops.h"

namespace {

// Sorts the key list's entries by key, then by record position.
std::vector<size_t> sorted(const KeyList& l, int keytype) {
  std::vector<size_t> order(l.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const auto len = static_cast<uint16_t>(l.len);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = key_compare(l.key(a), l.key(b), len, keytype);
    if (c != 0) return c < 0;
    return l.positions[a] < l.positions[b];
  });
  return order;
}

// Every index holds exactly the non-null keys of the active records, each pointing to its
// record; a unique index holds one record of each key and refuses the others.
void compare_contents(TableContext& c, const IndexPlan& x, const KeyList& have) {
  const KeyList& want = x.expected;
  const int type = x.def->ikeytype;
  const auto len = static_cast<uint16_t>(want.len);
  const bool unique = x.def->iallowdup != 1;
  const std::string label = c.index_label(x);
  const std::vector<size_t> ws = sorted(want, type);
  const std::vector<size_t> hs = sorted(have, type);
  size_t i = 0, j = 0;
  std::vector<uint32_t> group_want, group_have;
  while (i < ws.size() || j < hs.size()) {
    // The next key: the smaller of the two lists' heads.
    const uint8_t* key;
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
      if (std::binary_search(group_want.begin(), group_want.end(), p)) {
        if (holder == 0) holder = p;
        continue;
      }
      c.dat_problem(p, fmt("%s punya entri %s untuk posisi ini, tapi %s", label.c_str(),
                           shown.c_str(), what_is_at(c, x, p).c_str()));
    }
    for (uint32_t p : group_want) {
      if (std::find(group_have.begin(), group_have.end(), p) != group_have.end()) continue;
      if (unique && holder != 0) {
        c.note(c.dat_name, p,
               fmt("%s unik menolak kunci %s rekord ini karena sudah dipegang rekord %u (Index "
                   "Duplikat)",
                   label.c_str(), shown.c_str(), holder));
      } else {
        c.dat_problem(p, fmt("kunci %s rekord ini tidak ada di %s", shown.c_str(), label.c_str()));
      }
    }
  }
}

void check_member(TableContext& c, ReadOnlyFile& idx, const FileHeader& host, IndexPlan& x) {
  const int k = x.number;
  const uint64_t at = kHeaderSize * static_cast<uint64_t>(k);
  if (host.member_count < 0 || k > host.member_count || k > kMaxMembers) {
    c.idx_problem(kHdrMemberCount, fmt("%s tidak ada: file index hanya punya anggota 0 sampai %d",
                                       c.index_label(x).c_str(), host.member_count));
    return;
  }
  uint8_t img[kHeaderSize];
  if (!idx.read(static_cast<int64_t>(at), img, sizeof img)) {
    c.idx_problem(at, fmt("%s: header anggota tidak bisa dibaca", c.index_label(x).c_str()));
    return;
  }
  FileHeader m;
  decode_header(img, m);
  const IIDX& d = *x.def;
  bool comparable = true;
  if (m.key_length != d.ikeylen) {
    c.idx_problem(at + kHdrKeyLength, fmt("%s: panjang kunci %d, seharusnya %d",
                                          c.index_label(x).c_str(), m.key_length, d.ikeylen));
    comparable = false;
  }
  if (m.key_type != static_cast<uint8_t>(d.ikeytype)) {
    c.idx_problem(at + kHdrKeyType, fmt("%s: tipe kunci %d, seharusnya %d",
                                        c.index_label(x).c_str(), m.key_type, d.ikeytype));
    comparable = false;
  }
  if (m.duplicate_flag != static_cast<uint8_t>(d.iallowdup)) {
    c.idx_problem(at + kHdrDuplicateFlag,
                  fmt("%s: tanda duplikat %d, seharusnya %d", c.index_label(x).c_str(),
                      m.duplicate_flag, d.iallowdup));
    comparable = false;
  }
  KeyList have;
  have.len = x.expected.len;
  const WalkResult w = walk_index(c.idx_path, k, [&](const uint8_t* key, int len, uint32_t pos) {
    if (static_cast<size_t>(len) == have.len) have.add(key, pos);
  });
  for (const WalkProblem& wp : w.problems) {
    c.idx_problem(wp.node != 0 ? wp.node : at,
                  fmt("%s: %s", c.index_label(x).c_str(), wp.text.c_str()));
  }
  if (!w.opened || !comparable || !x.buildable) return;
  compare_contents(c, x, have);
}

}  // namespace

void add_keys(TableContext& c, const uint8_t* rec, size_t used, uint32_t pos) {
  for (IndexPlan& x : c.plans) {
    if (!x.buildable) continue;
    uint8_t key[kMaxKeyLength + kRecordPositionBytes];
    const int len = key_build(x.desc, std::span<const uint8_t>(rec, c.record_span), used, c.reclen,
                              x.def->iallowdup != 0, pos, std::span<uint8_t>(key));
    if (len > 0) x.expected.add(key, pos);
  }
}

void check_index_file(TableContext& c) {
  if (c.e.noofidx <= 0) return;
  ReadOnlyFile idx;
  if (!idx.open(c.idx_path)) {
    const int error = errno;
    if (error != ENOENT) {
      c.idx_problem(0, fmt("file index tidak bisa dibuka: %s", std::strerror(error)));
    } else if (name_exists(c.idx_path + ".Z")) {
      c.idx_problem(
          0, fmt("file index tidak ada, hanya %s.Z (tidak di-uncompress)", c.idx_name.c_str()));
    } else {
      c.idx_problem(0, "file index tidak ada");
    }
    return;
  }
  uint8_t img[kHeaderSize];
  if (!idx.read(0, img, sizeof img)) {
    c.idx_problem(0, "file index lebih pendek dari header 64 byte");
    return;
  }
  FileHeader host;
  decode_header(img, host);
  if (host.version != kEngineVersion) {
    c.idx_problem(kHdrVersion, fmt("versi %d, seharusnya %d", host.version, kEngineVersion));
  }
  if (host.file_type != kTypeIndex) {
    c.idx_problem(kHdrFileType, fmt("tipe file %d, seharusnya %d", host.file_type, kTypeIndex));
    return;
  }
  if (host.update_flag != 0) {
    c.idx_problem(kHdrUpdateFlag, fmt("tanda update 0x%02X, seharusnya 0", host.update_flag));
  }
  if (host.node_size > kEngineNodeSize) {
    c.idx_problem(kHdrNodeSize, fmt("ukuran node %u lebih besar dari %u: file perlu di-rebuild",
                                    host.node_size, kEngineNodeSize));
  }
  const int want_members = c.e.noofidx - 1;
  if (host.member_count != want_members) {
    c.idx_problem(kHdrMemberCount, fmt("jumlah anggota %d, seharusnya %d (noofidx %d di "
                                       "posting.str)",
                                       host.member_count, want_members, c.e.noofidx));
  }
  for (IndexPlan& x : c.plans) check_member(c, idx, host, x);
}
