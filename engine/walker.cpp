/*
 * Checks a B-tree kept in one member of an index file, or in a variable-length data file, reading
 * the file directly through its own read-only handle. Walker::run reads and checks the host and
 * member headers, then recomputes the capacity values from the key description. It then walks the
 * tree breadth-first from the root, one level at a time, checking each node's place, links,
 * counts, entry encoding and key order against the key range its parent gives it. Each fault
 * becomes a WalkProblem (node position, or 0 for a header fault) and the walk goes on where it
 * can, passing leaf keys to the visitor level by level from left to right. walk_index runs one
 * walker; walk_index_keys gathers what it visits.
 */
#include "engine/walker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "engine/btree.h"
#include "engine/codec.h"
#include "engine/header.h"
#include "engine/keys.h"
#include "platform/files.h"
#include "runtime/strformat.h"

namespace {

constexpr int kMaxLevels = 15;  // the path stack holds 14 non-leaf nodes above a leaf
constexpr int64_t kHeader = kHeaderSize;
constexpr int64_t kArea = kAreaHeaderSize;

using Key = std::vector<uint8_t>;

// A node still to be visited, with the key range its parent gives it: its keys lie above
// `low` (when `has_low`) and at or below `high`.
struct Pending {
  uint32_t pos = 0;
  bool has_low = false;
  Key low;
  // The root gets no low bound and the infinity key as its high. A child gets the parent entry
  // that points to it as its high.
  Key high;
};

// Does one pass over one file. run is the only entry point and is called once, because it moves r_
// out.
class Walker {
 public:
  Walker(const std::string& path, int member, const WalkVisitor& visit)
      : path_(path), member_(member), visit_(visit) {}
  // Only a handle that run actually opened is closed.
  ~Walker() {
    if (fd_ >= 0) close_handle(fd_);
  }

  // Each early return still hands back the problems found so far. opened is set only once the
  // headers could be read.
  WalkResult run() {
    fd_ = open_read_only(path_);
    if (fd_ < 0) {
      header_problem(strformat("file tidak bisa dibuka: %s", strerror(errno)));
      return std::move(r_);
    }
    file_size_ = handle_size(fd_);
    if (file_size_ < 0) {
      header_problem(strformat("ukuran file tidak bisa dibaca: %s", strerror(errno)));
      return std::move(r_);
    }
    if (!read_headers()) return std::move(r_);
    r_.opened = true;
    if (!check_member()) return std::move(r_);
    walk_tree();
    return std::move(r_);
  }

 private:
  void header_problem(std::string text) { r_.problems.push_back({0, std::move(text)}); }
  void node_problem(uint32_t pos, std::string text) {
    r_.problems.push_back({pos, std::move(text)});
  }

  // Reads are bounds-checked against the size taken at open, so a truncated file gives false
  // instead of a partial buffer. A read that still comes up short also gives false.
  bool read_bytes(uint8_t* buf, size_t len, int64_t off) {
    if (off < 0 || off + static_cast<int64_t>(len) > file_size_) return false;
    return read_at(fd_, off, buf, len) == static_cast<long>(len);
  }

  // Fatal faults return false and stop the walk; other faults, such as version or member-number
  // mismatches, are only recorded. On success mem_ holds the header of the member to walk, which
  // for member 0 is a copy of the host header.
  bool read_headers() {
    if (!read_bytes(host_, kHeaderSize, 0)) {
      header_problem("file lebih pendek dari header 64 byte");
      return false;
    }
    if (get16s(host_ + kHdrVersion) != kEngineVersion) {
      header_problem(
          strformat("versi %d, seharusnya %d", get16s(host_ + kHdrVersion), kEngineVersion));
    }
    file_type_ = get16s(host_ + kHdrFileType);
    // Type 1 is an index file and type 2 a variable-length data file whose tree lives in node
    // areas. Any other type has no tree to walk.
    if (file_type_ != 1 && file_type_ != 2) {
      header_problem(
          strformat("tipe file %d, seharusnya file index (1) atau file data dengan panjang "
                    "rekord variabel (2)",
                    file_type_));
      return false;
    }
    node_size_ = get16(host_ + kHdrNodeSize);
    r_.node_size = node_size_;
    // Every node position and area check below is computed from the node size, so a zero or ragged
    // size ends the walk.
    if (node_size_ == 0 || node_size_ % 128 != 0) {
      header_problem(
          strformat("ukuran node %u, seharusnya kelipatan 128 yang lebih dari 0", node_size_));
      return false;
    }
    int16_t count = get16s(host_ + kHdrMemberCount);
    if (get16s(host_ + kHdrMemberNumber) != 0) {
      header_problem(strformat("header file memuat nomor anggota %d, seharusnya 0",
                               get16s(host_ + kHdrMemberNumber)));
    }
    // A variable-length data file has only its own header, so only member 0 can be asked for.
    if (file_type_ == 2) {
      if (count != 0) {
        header_problem(
            strformat("file data dengan panjang rekord variabel menyebut %d anggota", count));
      }
      if (member_ != 0) {
        header_problem(
            strformat("anggota %d diminta dari file data dengan panjang rekord variabel", member_));
        return false;
      }
    } else if (count < 0 || count > 31) {
      header_problem(strformat("jumlah anggota %d di luar 0 sampai 31", count));
      return false;
    }
    // Member 0 is the host's own tree; a member m must satisfy m ≤ count.
    if (member_ < 0 || member_ > count) {
      header_problem(
          strformat("anggota %d diminta, file hanya punya anggota 0 sampai %d", member_, count));
      return false;
    }
    // Nodes start at the first multiple of the node size past the member headers.
    int64_t headers = kHeader * (count + 1);
    // With 3 members there are four 64-byte headers ending at 256. Rounded up to a 1024-byte node,
    // that puts the first node at 1024.
    first_node_ = (headers + node_size_ - 1) / node_size_ * node_size_;
    // The logical end is always taken from the host header, because members live in the same file.
    logical_end_ = get32s(host_ + kHdrLogicalEnd);
    if (member_ == 0) {
      std::memcpy(mem_, host_, kHeaderSize);
      return true;
    }
    // Member headers follow the host header, member m at 64 × m.
    if (!read_bytes(mem_, kHeaderSize, kHeader * member_)) {
      header_problem(strformat("file terlalu pendek untuk header anggota %d", member_));
      return false;
    }
    if (get16s(mem_ + kHdrMemberNumber) != member_) {
      header_problem(strformat("header anggota %d memuat nomor anggota %d", member_,
                               get16s(mem_ + kHdrMemberNumber)));
    }
    // A member header must carry -1 where the host header carries its member count.
    if (get16s(mem_ + kHdrMemberCount) != -1) {
      header_problem(strformat("header anggota %d memuat jumlah anggota %d, seharusnya -1", member_,
                               get16s(mem_ + kHdrMemberCount)));
    }
    if (get16s(mem_ + kHdrVersion) != kEngineVersion) {
      header_problem(
          strformat("header anggota %d punya versi %d", member_, get16s(mem_ + kHdrVersion)));
    }
    if (get16s(mem_ + kHdrFileType) != 1) {
      header_problem(
          strformat("header anggota %d punya tipe file %d", member_, get16s(mem_ + kHdrFileType)));
    }
    if (get16(mem_ + kHdrNodeSize) != node_size_) {
      header_problem(strformat("header anggota %d punya ukuran node %u, file ini %u", member_,
                               get16(mem_ + kHdrNodeSize), node_size_));
    }
    return true;
  }

  // Key description and capacity values of the member; false when its nodes cannot be read.
  bool check_member() {
    key_length_ = get16s(mem_ + kHdrKeyLength);
    key_type_ = mem_[kHdrKeyType];
    dup_ = mem_[kHdrDuplicateFlag];
    r_.key_length = static_cast<int16_t>(key_length_);
    r_.key_type = key_type_;
    r_.duplicate_flag = dup_;
    r_.active_count = get32s(mem_ + kHdrActiveCount);
    r_.root = get32(mem_ + kHdrRoot);
    if (key_length_ < 1 || key_length_ > kMaxKeyLength) {
      header_problem(strformat("panjang kunci %d di luar 1 sampai %d", key_length_, kMaxKeyLength));
      return false;
    }
    // kind ignores bit 0x10, so types differing only in that bit need the same minimum key length.
    int kind = key_type_ & ~0x10;
    if (!key_type_known(key_type_)) {
      header_problem(strformat("tipe kunci %d tidak dikenal", key_type_));
      return false;
    }
    if ((kind == 2 && key_length_ < 4) || (kind == 3 && key_length_ < 8)) {
      header_problem(
          strformat("tipe kunci %d tidak muat dalam panjang kunci %d", key_type_, key_length_));
      return false;
    }
    // With the duplicate flag, the last 4 key bytes hold the record position (see decode), so a
    // shorter key has no room for it.
    if (dup_ == 1 && key_length_ < 4) {
      header_problem(strformat(
          "tanda duplikat dengan panjang kunci %d, lebih pendek dari posisi rekord", key_length_));
      return false;
    }
    // The walk uses these computed values rather than the header's. Header fields that disagree
    // are only recorded.
    IndexCapacity cap = index_capacity(node_size_, key_length_, key_type_, dup_);
    // Fewer than 3 keys per non-leaf node ends the walk.
    if (cap.keys_per_nonleaf < 3) {
      header_problem(strformat("hanya %d kunci muat dalam node bukan daun", cap.keys_per_nonleaf));
      return false;
    }
    auto expect = [&](const char* what, int have, int want) {
      if (have != want) {
        header_problem(strformat("%s %d, menurut definisi kunci seharusnya %d", what, have, want));
      }
    };
    expect("byte kunci per daun", get16s(mem_ + kHdrKeyBytesPerLeaf), cap.key_bytes_per_leaf);
    expect("byte per node", get16(mem_ + kHdrBytesPerNode), cap.bytes_per_node);
    expect("kunci per node daun", get16s(mem_ + kHdrKeysPerLeaf), cap.keys_per_leaf);
    expect("kunci per node bukan daun", get16s(mem_ + kHdrKeysPerNonLeaf), cap.keys_per_nonleaf);
    cap_ = cap;
    // The leaf byte limit is also where the high key sits: it must leave room for it. (The
    // field is signed 16; nodes above 32 KiB carry it wrapped.)
    high_at_ = static_cast<uint16_t>(cap.key_bytes_per_leaf);
    if (high_at_ + key_length_ > node_size_ - static_cast<int>(kNodeHeaderSize)) {
      header_problem(strformat("kunci batas atas daun di %d akan melewati akhir node", high_at_));
      return false;
    }
    if (file_type_ == 1 && r_.active_count < 0) {
      header_problem(strformat("jumlah kunci %d negatif", r_.active_count));
    }
    // For an index file, a root of 0 means empty, so its active count must be 0.
    if (r_.root == 0 && file_type_ == 1 && r_.active_count != 0) {
      header_problem(strformat("index kosong (akar 0) tapi jumlah kuncinya %d", r_.active_count));
    }
    // These flags decide whether each entry carries a lead count and a pad count. The lead count
    // is the number of bytes copied from the previous key; the pad count is the number of trailing
    // spaces left out. decode relies on both.
    lead_ = (key_type_ & kKeyLeadFlag) != 0;
    pad_ = (key_type_ & kKeyPadFlag) != 0;
    // infinity_ is the top key for this key type. The rightmost leaf's high key and the last entry
    // of the rightmost non-leaf node must equal it byte for byte.
    infinity_.assign(static_cast<size_t>(key_length_), 0);
    infinity_key(infinity_.data(), static_cast<uint16_t>(key_length_), key_type_);
    return true;
  }

  // Keys are ordered by the engine's comparison for this key type, not byte by byte.
  int cmp(const uint8_t* a, const uint8_t* b) const {
    return key_compare(a, b, static_cast<uint16_t>(key_length_), key_type_);
  }

  // Where a node may lie: inside the file's node area, on a node boundary.
  bool node_place_ok(uint32_t pos, std::string* why) {
    int64_t p = pos;
    // Index nodes lie on node-size steps from first_node_. In a variable-length file a node sits
    // inside an area past the first node-size bytes, so it needs at least that many bytes plus its
    // area header in front of it.
    if (file_type_ == 1) {
      if (p < first_node_ || (p - first_node_) % node_size_ != 0) {
        *why = strformat("posisi %u tidak di batas node", pos);
        return false;
      }
    } else if (p < int64_t{node_size_} + kArea) {
      *why = strformat("posisi %u ada di daerah header", pos);
      return false;
    }
    // The whole node must end within the logical end. A 1024-byte node at 1024 needs a logical end
    // of at least 2047.
    if (p + node_size_ - 1 > logical_end_) {
      *why = strformat("posisi %u melewati akhir logis %d", pos, logical_end_);
      return false;
    }
    if (p + node_size_ > file_size_) {
      *why = strformat("posisi %u melewati akhir file", pos);
      return false;
    }
    // The area header just before p must carry the node mark, with space and used both equal to
    // the node size.
    if (file_type_ == 2) {
      uint8_t area[kArea];
      if (!read_bytes(area, kArea, p - kArea) || get16(area) != kAreaNode ||
          get16(area + 2) != node_size_ || get16(area + 4) != node_size_) {
        *why = strformat("posisi %u bukan awal area node", pos);
        return false;
      }
    }
    return true;
  }

  // Each pass visits one level from left to right and returns the next level's pending nodes with
  // their ranges. The walk ends when a level of leaves returns nothing.
  void walk_tree() {
    if (r_.root == 0) return;
    std::vector<Pending> level(1);
    level[0].pos = r_.root;
    level[0].high = infinity_;
    // seen spans all levels, so a node reached twice, by a loop or by two parents, is reported and
    // walked only once.
    std::unordered_set<uint32_t> seen;
    image_.resize(node_size_);
    for (int depth = 0; !level.empty(); ++depth) {
      // The walk stops at depth 15, one past the 14 non-leaf levels the path stack allows.
      if (depth == kMaxLevels) {
        node_problem(level[0].pos, strformat("index lebih dalam dari %d tingkat", kMaxLevels));
        break;
      }
      r_.levels = depth + 1;
      level = walk_level(level, depth, &seen);
    }
    // Only an index file's active count is compared with the number of keys found in its leaves.
    if (file_type_ == 1 && r_.keys != r_.active_count) {
      header_problem(strformat("jumlah kunci %d, daun-daunnya memegang %lld", r_.active_count,
                               static_cast<long long>(r_.keys)));
    }
  }

  // Visits the nodes of one level in order and returns the children they name.
  std::vector<Pending> walk_level(const std::vector<Pending>& level, int depth,
                                  std::unordered_set<uint32_t>* seen) {
    std::vector<Pending> next;
    int level_leaf = -1;
    bool have_last = false;
    Key last;       // the greatest key met so far on this level
    Key prev_high;  // the previous leaf's high key
    bool have_prev_high = false;
    for (size_t j = 0; j < level.size(); ++j) {
      const Pending& item = level[j];
      uint32_t pos = item.pos;
      // The expected neighbours come from the pending list, that is, from the parents' entry
      // order. That list includes nodes that are later skipped.
      uint32_t want_right = j + 1 < level.size() ? level[j + 1].pos : 0;
      uint32_t want_left = j > 0 ? level[j - 1].pos : 0;
      std::string why;
      // A node that fails this check or either of the next two is reported and skipped. Its
      // children are never queued, so its subtree goes unvisited.
      if (!node_place_ok(pos, &why)) {
        node_problem(pos, "bukan node: " + why);
        continue;
      }
      if (!seen->insert(pos).second) {
        node_problem(pos, "node ini dicapai untuk kedua kalinya");
        continue;
      }
      if (!read_bytes(image_.data(), node_size_, pos)) {
        node_problem(pos, "node tidak bisa dibaca");
        continue;
      }
      ++r_.nodes;
      const uint8_t* img = image_.data();
      uint32_t right = get32(img + kNodeRight);
      uint32_t left = get32(img + kNodeLeft);
      int16_t count = get16s(img + kNodeCount);
      uint16_t used = get16(img + kNodeUsed);
      uint8_t leaf = img[kNodeLeaf];
      uint8_t owner = img[kNodeMember];
      // A wrong owner is reported, but the node is still checked.
      if (owner != member_) node_problem(pos, strformat("node milik anggota %d", owner));
      if (leaf > 1) {
        node_problem(pos, strformat("tanda daun %d, seharusnya 0 atau 1", leaf));
        continue;
      }
      // The first readable node decides whether this level holds leaves. A node of the other kind
      // is skipped.
      if (level_leaf < 0) {
        level_leaf = leaf;
      } else if (leaf != level_leaf) {
        node_problem(pos,
                     leaf ? "daun di antara node bukan daun" : "node bukan daun di antara daun");
        continue;
      }
      // A non-leaf node at depth 14 would put its children past the depth the walk allows.
      if (depth == kMaxLevels - 1 && !leaf) {
        node_problem(pos, "node bukan daun di tingkat terdalam yang boleh dimiliki index");
      }
      // Leaves carry both links, checked against their neighbours on the level. Non-leaf nodes
      // carry only a right link and must keep the left link at 0.
      if (right != want_right) {
        node_problem(
            pos, strformat("tautan kanan %u, tingkat ini berlanjut dengan %u", right, want_right));
      }
      if (leaf && left != want_left) {
        node_problem(pos, strformat("tautan kiri %u, daun sebelumnya %u", left, want_left));
      }
      if (!leaf && left != 0) {
        node_problem(pos, strformat("node bukan daun dengan tautan kiri %u, seharusnya 0", left));
      }
      if (count < 1) {
        node_problem(pos, strformat("jumlah kunci %d, paling kecil 1", count));
        continue;
      }
      // A leaf's used bytes may not reach the high key stored at high_at_.
      int limit = leaf ? high_at_ : cap_.bytes_per_node;
      if (used > limit) {
        node_problem(pos, strformat("%u byte terpakai, melebihi batas %d", used, limit));
        continue;
      }
      r_.used_bytes += used;
      // decode may stop at a bad entry. n then counts only the entries decoded, and every check
      // below uses just those.
      decode(pos, img + kNodeHeaderSize, used, count, leaf != 0);
      const size_t n = ptrs_.size();

      // Order within the node and across the level, and the range the parent gives.
      const uint8_t* before = have_last ? last.data() : nullptr;
      // last carries across nodes, so a node's first key must exceed the last key of the node
      // before it on the level. Each key must also lie above the parent's low bound and at or
      // below its high bound.
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* k = key_at(i);
        if (before != nullptr && cmp(k, before) <= 0) {
          node_problem(pos, strformat("entri %d tidak lebih besar dari kunci sebelumnya",
                                      static_cast<int>(i + 1)));
        }
        if (item.has_low && cmp(k, item.low.data()) <= 0) {
          node_problem(pos,
                       strformat("entri %d tidak lebih besar dari batas bawah menurut node induk",
                                 static_cast<int>(i + 1)));
        }
        if (cmp(k, item.high.data()) > 0) {
          node_problem(pos, strformat("entri %d lebih besar dari kunci node induk untuk node ini",
                                      static_cast<int>(i + 1)));
        }
        before = k;
      }
      if (n > 0) {
        last.assign(key_at(n - 1), key_at(n - 1) + key_length_);
        have_last = true;
      }
      if (leaf) {
        // The high key sits at high_at_ in the entry area, past the bytes the entries may use.
        const uint8_t* high = img + kNodeHeaderSize + high_at_;
        if (right == 0 && std::memcmp(high, infinity_.data(), infinity_.size()) != 0) {
          node_problem(pos, "kunci batas atas daun paling kanan bukan kunci tak hingga");
        }
        if (n > 0 && cmp(key_at(n - 1), high) > 0) {
          node_problem(pos, "ada kunci yang lebih besar dari kunci batas atas daun");
        }
        if (cmp(high, item.high.data()) > 0) {
          node_problem(pos, "kunci batas atas lebih besar dari kunci node induk untuk daun ini");
        }
        // Adjacent leaves must not overlap: a leaf's first key must exceed the previous leaf's
        // high key.
        if (have_prev_high && n > 0 && cmp(key_at(0), prev_high.data()) <= 0) {
          node_problem(pos,
                       "kunci pertama tidak lebih besar dari kunci batas atas daun sebelumnya");
        }
        prev_high.assign(high, high + key_length_);
        have_prev_high = true;
        // Every decoded key is counted and reaches the visitor with its record position, even when
        // that position is 0 or an order check failed.
        for (size_t i = 0; i < n; ++i) {
          if (ptrs_[i] == 0)
            node_problem(pos, strformat("entri %d punya posisi rekord 0", static_cast<int>(i + 1)));
          ++r_.keys;
          if (visit_) visit_(key_at(i), key_length_, ptrs_[i]);
        }
      } else {
        // The rightmost non-leaf node must end with the infinity key, matching the root's high
        // bound.
        if (right == 0 && n > 0 &&
            std::memcmp(key_at(n - 1), infinity_.data(), infinity_.size()) != 0) {
          node_problem(pos, "node bukan daun paling kanan tidak berakhir dengan kunci tak hingga");
        }
        for (size_t i = 0; i < n; ++i) {
          if (ptrs_[i] == 0) {
            node_problem(pos, strformat("entri %d menunjuk node anak 0", static_cast<int>(i + 1)));
            continue;
          }
          // Entry i covers keys above entry i−1 and up to entry i, while the first entry inherits
          // the parent's own low bound. With entries k1 and k2, the children get ranges (low, k1]
          // and (k1, k2].
          Pending child;
          child.pos = ptrs_[i];
          if (i > 0) {
            child.has_low = true;
            child.low.assign(key_at(i - 1), key_at(i - 1) + key_length_);
          } else {
            child.has_low = item.has_low;
            child.low = item.low;
          }
          child.high.assign(key_at(i), key_at(i) + key_length_);
          next.push_back(std::move(child));
        }
      }
    }
    return next;
  }

  // The full key of entry i of the node decoded last.
  const uint8_t* key_at(size_t i) const { return keys_.data() + i * key_length_; }

  // Decodes the entries of one node into full keys (keys_, one after the other) and their
  // pointers (ptrs_: child or record position), as far as the bytes allow.
  void decode(uint32_t pos, const uint8_t* area, uint16_t used, int count, bool leaf) {
    // keys_ is sized for every entry up front, so the key pointers taken while decoding stay
    // valid.
    keys_.resize(static_cast<size_t>(count) * key_length_);
    ptrs_.clear();
    bool dup = dup_ == 1;
    // The entry formats: engine/header.h.
    bool ptr_first = !(leaf && dup);            // formats 1 and 3 start with a pointer
    bool suffix = dup;                          // formats 0 and 3 end with the record position
    int part = key_length_ - (suffix ? 4 : 0);  // the key part that may be compressed
    // prev starts as a zeroed key, so a first entry with a nonzero lead still decodes; that lead
    // is reported below.
    const Key zeros(static_cast<size_t>(key_length_), 0);
    const uint8_t* prev = zeros.data();
    size_t off = 0;
    for (int i = 1; i <= count; ++i) {
      // The pointer, lead count and pad count are bounds-checked together before any of them is
      // read.
      size_t fixed = (ptr_first ? 4 : 0) + (lead_ ? 1 : 0) + (pad_ ? 1 : 0);
      if (off + fixed > used) {
        node_problem(pos, strformat("entri %d dari %d melewati %u byte terpakai", i, count, used));
        return;
      }
      uint32_t ptr = 0;
      if (ptr_first) {
        ptr = get32(area + off);
        off += 4;
      }
      int lead = lead_ ? area[off++] : 0;
      int pad = pad_ ? area[off++] : 0;
      if (i == 1 && lead != 0) {
        node_problem(pos, strformat("entri pertama punya awalan %d, seharusnya 0", lead));
      }
      if (lead + pad > part) {
        node_problem(
            pos, strformat("entri %d: awalan %d dan pengisi %d melebihi bagian kunci %d byte", i,
                           lead, pad, part));
        return;
      }
      // Take key length 10 with the duplicate flag: part is 6, and lead 2 with pad 1 leaves 3
      // stored bytes. The full key is 2 bytes of the previous key, the 3 stored bytes, 1 space,
      // then the 4-byte suffix.
      size_t stored = static_cast<size_t>(part - lead - pad);
      if (off + stored + (suffix ? 4 : 0) > used) {
        node_problem(pos, strformat("entri %d dari %d melewati %u byte terpakai", i, count, used));
        return;
      }
      uint8_t* key = keys_.data() + ptrs_.size() * key_length_;
      std::memmove(key, prev, static_cast<size_t>(lead));
      std::memcpy(key + lead, area + off, stored);
      off += stored;
      std::memset(key + part - pad, ' ', static_cast<size_t>(pad));
      if (suffix) {
        std::memcpy(key + part, area + off, 4);
        off += 4;
        // A duplicate-flag leaf has no leading pointer, so the record position is read from the
        // suffix, high byte first.
        if (!ptr_first) {
          const uint8_t* p = key + part;
          ptr = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        }
      }
      prev = key;
      ptrs_.push_back(ptr);
    }
    // The decoded entries must use exactly the byte count the node header claims.
    if (off != used) {
      node_problem(pos, strformat("%d entri memakai %d byte, node menyebut %u byte terpakai", count,
                                  static_cast<int>(off), used));
    }
  }

  std::string path_;
  int member_;
  // The visitor is held by reference, which holds up because walk_index builds and runs the walker
  // within one call.
  const WalkVisitor& visit_;
  WalkResult r_;
  int fd_ = -1;
  int64_t file_size_ = 0;
  uint8_t host_[kHeaderSize] = {};
  uint8_t mem_[kHeaderSize] = {};
  int file_type_ = 0;
  uint16_t node_size_ = 0;
  int64_t first_node_ = 0;
  int32_t logical_end_ = 0;
  int key_length_ = 0;
  uint8_t key_type_ = 0;
  uint8_t dup_ = 0;
  bool lead_ = false;
  bool pad_ = false;
  IndexCapacity cap_{};
  int high_at_ = 0;  // offset of a leaf's high key in the entry area
  Key infinity_;
  std::vector<uint8_t> image_;
  Key keys_;                    // the keys of the node decoded last
  std::vector<uint32_t> ptrs_;  // and their pointers
};

}  // namespace

// Each problem becomes one line, prefixed with its node position, or with "header" when the
// position is 0.
std::string WalkResult::describe() const {
  std::string out;
  for (const WalkProblem& p : problems) {
    out += p.node ? strformat("node %u: ", p.node) : std::string("header: ");
    out += p.text;
    out += '\n';
  }
  return out;
}

// Runs one walker for one member; the file is opened and closed within this call.
WalkResult walk_index(const std::string& path, int member, const WalkVisitor& visit) {
  return Walker(path, member, visit).run();
}

// Appends every leaf key walked, with its record position, in leaf order from left to right; the
// vector is not cleared first.
WalkResult walk_index_keys(const std::string& path, int member, std::vector<WalkedKey>* keys) {
  return walk_index(path, member, [keys](const uint8_t* key, int len, uint32_t position) {
    keys->push_back({std::vector<uint8_t>(key, key + len), position});
  });
}
