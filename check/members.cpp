#include "check/members.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "check/datafile.h"
#include "check/stats.h"
#include "check/text.h"
#include "dictionary/dictionary.h"
#include "engine/btree.h"
#include "engine/codec.h"
#include "engine/header.h"
#include "engine/keys.h"
#include "engine/walker.h"
#include "platform/files.h"
#include "runtime/work_progress.h"

namespace {

// A record whose key a unique index refused because another record holds it.
void refused_duplicate(TableContext& c, const IndexPlan& x, const std::string& label,
                       const std::string& shown, const std::string& key, uint32_t pos,
                       uint32_t holder) {
  c.note(c.dat_name, pos,
         fmt("%s unik menolak kunci %s rekord ini karena sudah dipegang rekord %u (Index "
             "Duplikat)",
             label.c_str(), shown.c_str(), holder),
         RefusedKey{x.number, x.def->iname, key, holder});
}

// Every index holds exactly the non-null keys of the active records, each pointing to its
// record; a unique index holds one record of each key and refuses the others. The index's
// entries are taken in order of key and position and merged with the records' keys, in
// that order too, one key at a time.
class ContentsMerge {
 public:
  ContentsMerge(TableContext& c, const IndexPlan& x, KeySorter& want)
      : c_(c),
        x_(x),
        want_(want),
        label_(c.index_label(x)),
        unique_(x.def->iallowdup != 1),
        len_(want.key_length()) {
    next_want();
  }

  // One entry of the index; false, with nothing done, when it sorts before the one before.
  bool take(const uint8_t* key, uint32_t pos) {
    if (open_) {
      const int order = compare_keys(key, group_.data());
      if (order < 0 || (order == 0 && pos < group_have_.back())) return false;
      if (order == 0) {
        group_have_.push_back(pos);
        return true;
      }
      close_group();
    }
    // The records' keys below this entry's are not in the index.
    while (has_head_ && compare_keys(head_, key) < 0) {
      open_group(head_);
      close_group();
    }
    open_group(key);
    group_have_.push_back(pos);
    return true;
  }

  // After the last entry: the records' keys left over are not in the index.
  void finish() {
    close_group();
    while (has_head_) {
      open_group(head_);
      close_group();
    }
  }

 private:
  int compare_keys(const uint8_t* a, const uint8_t* b) const { return want_.compare(a, 0, b, 0); }

  void next_want() { has_head_ = want_.next(&head_, &head_pos_); }

  // Starts the group of a key with the records that give it.
  void open_group(const uint8_t* key) {
    group_.assign(key, key + len_);
    open_ = true;
    group_want_.clear();
    group_have_.clear();
    while (has_head_ && compare_keys(head_, group_.data()) == 0) {
      group_want_.push_back(head_pos_);
      next_want();
    }
  }

  void close_group() {
    if (!open_) return;
    open_ = false;
    std::string shown;
    const auto show = [&]() -> const std::string& {
      if (shown.empty()) shown = show_key(group_.data(), len_);
      return shown;
    };
    uint32_t holder = 0;  // the record of this key the index holds
    for (uint32_t p : group_have_) {
      if (std::binary_search(group_want_.begin(), group_want_.end(), p)) {
        if (holder == 0) holder = p;
        continue;
      }
      c_.dat_problem(p, fmt("%s punya entri %s untuk posisi ini, tapi %s", label_.c_str(),
                            show().c_str(), what_is_at(c_, x_, p).c_str()));
    }
    for (uint32_t p : group_want_) {
      if (std::find(group_have_.begin(), group_have_.end(), p) != group_have_.end()) continue;
      if (unique_ && holder != 0) {
        refused_duplicate(c_, x_, label_, show(), std::string(group_.begin(), group_.end()), p,
                          holder);
      } else {
        c_.dat_problem(p,
                       fmt("kunci %s rekord ini tidak ada di %s", show().c_str(), label_.c_str()));
      }
    }
  }

  TableContext& c_;
  const IndexPlan& x_;
  KeySorter& want_;
  const std::string label_;
  const bool unique_;
  const size_t len_;
  const uint8_t* head_ = nullptr;  // the records' next key, valid until the next is read
  uint32_t head_pos_ = 0;
  bool has_head_ = false;
  std::vector<uint8_t> group_;  // the key of the open group
  bool open_ = false;
  std::vector<uint32_t> group_want_, group_have_;  // its records and its entries, in order
};

// Compares the member with the records' keys while it is walked. Entries that the walk yields
// out of order are sorted from a second walk and compared then; the problems the first
// comparison found are dropped. The walk's own problems come first.
WalkResult walk_and_compare(TableContext& c, IndexPlan& x, KeySorter* want) {
  const int k = x.number;
  const uint64_t at = kHeaderSize * static_cast<uint64_t>(k);
  // What the merge finds during the walk is held apart until the walk's own problems are in.
  Findings problems = std::exchange(c.r.problems, Findings{c.r.problems.keep, 0, {}});
  Findings notes = std::exchange(c.r.notes, Findings{c.r.notes.keep, 0, {}});
  std::optional<ContentsMerge> merge;
  if (want != nullptr) merge.emplace(c, x, *want);
  bool in_order = true;
  const size_t len = x.expected.len;
  // Each walk tells how far it came in entries, of the active records where they are known.
  const std::string walking = fmt("Memeriksa %s %s", c.idx_name.c_str(), c.index_label(x).c_str());
  const uint64_t entries = c.active_records > 0 ? static_cast<uint64_t>(c.active_records) : 0;
  std::optional<WorkProgress> progress(std::in_place, walking, entries);
  const WalkResult w =
      walk_index(c.idx_path, k, [&](const uint8_t* key, int key_length, uint32_t pos) {
        progress->step();
        if (!merge || !in_order || static_cast<size_t>(key_length) != len) return;
        in_order = merge->take(key, pos);
      });
  progress.reset();
  Findings merged = std::exchange(c.r.problems, std::move(problems));
  Findings merged_notes = std::exchange(c.r.notes, std::move(notes));
  for (const WalkProblem& wp : w.problems) {
    c.idx_problem(wp.node != 0 ? wp.node : at,
                  fmt("%s: %s", c.index_label(x).c_str(), wp.text.c_str()));
  }
  if (!merge || in_order) {
    c.r.problems.append(std::move(merged));
    c.r.notes.append(std::move(merged_notes));
  }
  if (!merge || !w.opened) return w;
  if (in_order) {
    merge->finish();
  } else {
    merge.reset();
    KeySorter have(len, x.def->ikeytype, sort_budget());
    bool added = true;
    progress.emplace(walking, entries);
    walk_index(c.idx_path, k, [&](const uint8_t* key, int key_length, uint32_t pos) {
      progress->step();
      if (added && static_cast<size_t>(key_length) == len) added = have.add(key, pos);
    });
    progress.reset();
    if (!added || !have.finish() || !want->rewind()) {
      sort_failed(c);
      return w;
    }
    ContentsMerge sorted(c, x, *want);
    const uint8_t* key;
    uint32_t pos;
    while (have.next(&key, &pos)) sorted.take(key, pos);
    if (have.failed()) {
      sort_failed(c);
      return w;
    }
    sorted.finish();
  }
  if (want->failed()) sort_failed(c);
  return w;
}

// --quick: the member's root node and its key count, without walking its tree. The key count
// of the member's header is held against the root when the root is the only leaf, and against
// the active records: never more keys than records, and exactly one for each when every record
// gives a key and none is refused.
void check_root(TableContext& c, ReadOnlyFile& idx, const FileHeader& host, const FileHeader& m,
                const IndexPlan& x) {
  const std::string label = c.index_label(x);
  const uint64_t at = kHeaderSize * static_cast<uint64_t>(x.number);
  if (m.active_count < 0) {
    c.idx_problem(at + kHdrActiveCount,
                  fmt("%s: jumlah kunci %d negatif", label.c_str(), m.active_count));
    return;
  }
  if (c.active_records >= 0 && x.buildable) {
    const bool every_record = x.def->inullflag != 1 && x.def->iallowdup == 1;
    if (every_record && m.active_count != c.active_records) {
      c.idx_problem(at + kHdrActiveCount,
                    fmt("%s: jumlah kunci %d, seharusnya %lld (satu kunci untuk setiap rekord "
                        "aktif)",
                        label.c_str(), m.active_count, static_cast<long long>(c.active_records)));
    } else if (m.active_count > c.active_records) {
      c.idx_problem(at + kHdrActiveCount,
                    fmt("%s: jumlah kunci %d, lebih banyak dari %lld rekord aktif", label.c_str(),
                        m.active_count, static_cast<long long>(c.active_records)));
    }
  }
  if (m.root == 0) {
    if (m.active_count != 0) {
      c.idx_problem(at + kHdrRoot, fmt("%s: index kosong (akar 0) tapi jumlah kuncinya %d",
                                       label.c_str(), m.active_count));
    }
    return;
  }
  const int64_t n = host.node_size;
  if (n == 0 || n % 128 != 0 || host.member_count < 0) return;  // the header's own problem
  const int64_t first = (int64_t{kHeaderSize} * (host.member_count + 1) + n - 1) / n * n;
  const int64_t r = m.root;
  if (r < first || (r - first) % n != 0 || r + n > idx.size() || r + n - 1 > host.logical_end) {
    c.idx_problem(at + kHdrRoot,
                  fmt("%s: akar %u bukan awal node di dalam file index", label.c_str(), m.root));
    return;
  }
  uint8_t node[kNodeHeaderSize];
  if (!idx.read_scattered(r, node, sizeof node)) {
    c.idx_problem(r, fmt("%s: node akar tidak bisa dibaca", label.c_str()));
    return;
  }
  const uint32_t right = get32(node + kNodeRight);
  const uint32_t left = get32(node + kNodeLeft);
  const int16_t count = get16s(node + kNodeCount);
  const uint8_t leaf = node[kNodeLeaf];
  if (node[kNodeMember] != x.number) {
    c.idx_problem(r, fmt("%s: node akar milik anggota %d", label.c_str(), node[kNodeMember]));
  }
  if (leaf > 1) c.idx_problem(r, fmt("%s: node akar bertanda daun %d", label.c_str(), leaf));
  if (right != 0 || left != 0) {
    c.idx_problem(r, fmt("%s: node akar punya tautan kanan %u dan kiri %u, seharusnya 0",
                         label.c_str(), right, left));
  }
  if (count < 1) {
    c.idx_problem(r, fmt("%s: node akar memegang %d kunci", label.c_str(), count));
  } else if (leaf == 1 && count != m.active_count) {
    c.idx_problem(at + kHdrActiveCount, fmt("%s: jumlah kunci %d, node akar (daun) memegang %d",
                                            label.c_str(), m.active_count, count));
  }
}

// A member header carries none of the host's file values: the engine writes them as -1
// (0xFFFF for the extension size), and the update flag is the host's.
void check_member_fixed(TableContext& c, const IndexPlan& x, const FileHeader& m) {
  const uint64_t at = kHeaderSize * static_cast<uint64_t>(x.number);
  const std::string label = c.index_label(x);
  const struct {
    size_t offset;
    const char* what;
    int64_t have;
    int64_t want;
  } fields[] = {
      {kHdrExtensionSize, "ukuran ekstensi", m.extension_size, 0xFFFF},
      {kHdrFileMode, "mode file", m.file_mode, -1},
      {kHdrLogicalEnd, "akhir logis", m.logical_end, -1},
      {kHdrPhysicalEnd, "akhir fisik", m.physical_end, -1},
  };
  for (const auto& f : fields) {
    if (f.have == f.want) continue;
    c.idx_problem(at + f.offset,
                  fmt("%s: %s %lld di header anggota, seharusnya %lld", label.c_str(), f.what,
                      static_cast<long long>(f.have), static_cast<long long>(f.want)));
  }
  if (m.update_flag != 0) {
    c.idx_problem(at + kHdrUpdateFlag, fmt("%s: tanda update 0x%02X di header anggota, "
                                           "seharusnya 0",
                                           label.c_str(), m.update_flag));
  }
}

// Where growth has brought the physical end of an index file whose nodes end at `logical`: a
// new file ends before its first node, and a node added past the physical end extends the file
// by the extension size at a time (up to the node only, when the extension size is not larger
// than a node).
int64_t grown_physical_end(int64_t first, int64_t logical, int64_t node_size, int64_t extension) {
  int64_t end = first - 1, physical = first - 1;
  while (end < logical) {
    end += node_size;
    if (end <= physical) continue;
    if (extension <= node_size) {
      physical = end;
    } else {
      physical = physical < extension - 1 ? extension - 1 : physical + extension;
      physical = std::max(physical, end);
    }
  }
  return physical;
}

// The host header's file values, which the repair writes anew: the extension size and the file
// mode from posting.str, the logical end after the last node, the physical end where the file's
// growth has brought it, and both within the file. The number of nodes up to the logical end,
// or -1 when it is not on a node boundary within the file.
int64_t check_host_file_values(TableContext& c, const ReadOnlyFile& idx, const FileHeader& host) {
  if (host.extension_size != c.e.idxextsiz) {
    c.idx_problem(kHdrExtensionSize, fmt("ukuran ekstensi %u, seharusnya %u (idxextsiz di "
                                         "posting.str)",
                                         host.extension_size, c.e.idxextsiz));
  }
  // An open drops the shared flag of a read-only mode and writes the mode into the header.
  int16_t mode = c.e.idxmode;
  if ((mode & kModeShared) && (mode & kModeReadOnly)) mode &= ~kModeShared;
  if (host.file_mode != mode) {
    c.idx_problem(kHdrFileMode, fmt("mode file %d, seharusnya %d (idxmode di posting.str)",
                                    host.file_mode, mode));
  }
  const int64_t n = host.node_size;
  if (n == 0 || n % 128 != 0 || host.member_count < 0 || host.member_count > kMaxMembers) return -1;
  const int64_t first = (int64_t{kHeaderSize} * (host.member_count + 1) + n - 1) / n * n;
  const int64_t logical = host.logical_end;
  const int64_t size = idx.size();
  if (logical < first - 1 || (logical + 1 - first) % n != 0) {
    c.idx_problem(kHdrLogicalEnd,
                  fmt("akhir logis %d tidak di batas node, seharusnya %lld - 1 "
                      "ditambah kelipatan %lld",
                      host.logical_end, static_cast<long long>(first), static_cast<long long>(n)));
    return -1;
  }
  if (logical >= size) {
    c.idx_problem(kHdrLogicalEnd, fmt("akhir logis %d di luar file (%lld byte)", host.logical_end,
                                      static_cast<long long>(size)));
    return -1;
  }
  const int64_t physical = grown_physical_end(first, logical, n, host.extension_size);
  if (host.physical_end != physical) {
    c.idx_problem(kHdrPhysicalEnd,
                  fmt("akhir fisik %d, seharusnya %lld (akhir logis %d, ukuran ekstensi %u)",
                      host.physical_end, static_cast<long long>(physical), host.logical_end,
                      host.extension_size));
  } else if (physical >= size) {
    c.idx_problem(kHdrPhysicalEnd, fmt("akhir fisik %d di luar file (%lld byte): file terpotong",
                                       host.physical_end, static_cast<long long>(size)));
  }
  return (logical + 1 - first) / n;
}

// Checks one member; the nodes its walk read when the walk found nothing wrong, else -1.
int64_t check_member(TableContext& c, ReadOnlyFile& idx, const FileHeader& host, IndexPlan& x) {
  const int k = x.number;
  const uint64_t at = kHeaderSize * static_cast<uint64_t>(k);
  if (host.member_count < 0 || k > host.member_count || k > kMaxMembers) {
    c.idx_problem(kHdrMemberCount, fmt("%s tidak ada: file index hanya punya anggota 0 sampai %d",
                                       c.index_label(x).c_str(), host.member_count));
    return -1;
  }
  uint8_t img[kHeaderSize];
  if (!idx.read(static_cast<int64_t>(at), img, sizeof img)) {
    c.idx_problem(at, fmt("%s: header anggota tidak bisa dibaca", c.index_label(x).c_str()));
    return -1;
  }
  FileHeader m;
  decode_header(img, m);
  if (k > 0) check_member_fixed(c, x, m);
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
  std::unique_ptr<KeySorter> want = std::move(x.expected.sorted);
  if (c.options.quick) {
    check_root(c, idx, host, m, x);
    if (!c.options.stats) return -1;
  }
  if (want && (!comparable || !x.buildable)) want.reset();
  if (want && !want->finish()) {
    sort_failed(c);
    want.reset();
  }
  const WalkResult w = walk_and_compare(c, x, want.get());
  if (c.options.stats && w.opened) {
    c.stats.push_back(
        {k, d.iname, w.levels, w.nodes, w.keys, w.used_bytes, w.node_size, w.key_length});
  }
  return w.ok() ? w.nodes : -1;
}

}  // namespace

void sort_failed(TableContext& c) {
  if (!c.r.unchecked.empty()) return;
  c.r.unchecked = fmt("File sementara untuk mengurutkan kunci tidak bisa dipakai: %s",
                      std::strerror(errno != 0 ? errno : EIO));
}

void begin_keys(TableContext& c) {
  // The budget is shared out by the bytes of an entry of each sorter.
  size_t weights = c.variable ? 6 + sizeof(uint32_t) : 0;
  for (const IndexPlan& x : c.plans) {
    if (x.buildable) weights += x.expected.len + sizeof(uint32_t);
  }
  if (weights == 0) return;
  const size_t budget = sort_budget();
  const auto share = [&](size_t len) { return budget / weights * (len + sizeof(uint32_t)); };
  for (IndexPlan& x : c.plans) {
    if (!x.buildable) continue;
    x.expected.sorted =
        std::make_unique<KeySorter>(x.expected.len, x.def->ikeytype, share(x.expected.len));
  }
  if (c.variable) c.free_areas = std::make_unique<KeySorter>(6, 0, share(6));
}

void add_keys(TableContext& c, const uint8_t* rec, size_t used, uint32_t pos) {
  for (IndexPlan& x : c.plans) {
    if (!x.expected.sorted) continue;
    uint8_t key[kMaxKeyLength + kRecordPositionBytes];
    const int len = key_build(x.desc, std::span<const uint8_t>(rec, c.record_span), used, c.reclen,
                              x.def->iallowdup != 0, pos, std::span<uint8_t>(key));
    if (len > 0 && !x.expected.sorted->add(key, pos)) {
      sort_failed(c);
      x.expected.sorted.reset();
    }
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
  if (host.node_size > kRunNodeSize) {
    c.idx_problem(kHdrNodeSize, fmt("ukuran node %u lebih besar dari %u: file perlu di-rebuild",
                                    host.node_size, kRunNodeSize));
  }
  const int want_members = c.e.noofidx - 1;
  if (host.member_count != want_members) {
    c.idx_problem(kHdrMemberCount, fmt("jumlah anggota %d, seharusnya %d (noofidx %d di "
                                       "posting.str)",
                                       host.member_count, want_members, c.e.noofidx));
  }
  const int64_t nodes = check_host_file_values(c, idx, host);
  // The repair only ever adds nodes to a tree, so every node up to the logical end belongs to
  // one. A file whose deleted-chain head is set may hold nodes an application program freed:
  // no count is held against it then.
  int64_t walked = host.member_count == want_members && host.deleted_head == 0 ? 0 : -1;
  for (IndexPlan& x : c.plans) {
    const int64_t n = check_member(c, idx, host, x);
    walked = n < 0 || walked < 0 ? -1 : walked + n;
  }
  if (nodes >= 0 && walked >= 0 && walked != nodes) {
    c.idx_problem(kHdrLogicalEnd,
                  fmt("akhir logis %d memuat %lld node, index-index memakai %lld", host.logical_end,
                      static_cast<long long>(nodes), static_cast<long long>(walked)));
  }
  if (c.options.stats) {
    c.r.stats = stats_lines(c.stats);
    c.r.index_stats = c.stats;
  }
}
