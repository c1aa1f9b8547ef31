#include "engine/btree.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/codec.h"
#include "engine/errors.h"
#include "engine/files.h"
#include "engine/header.h"
#include "engine/instance.h"
#include "engine/keys.h"
#include "engine/nodecache.h"
#include "engine/osfile.h"

IndexCapacity index_capacity(unsigned node_size, int key_length, int key_type, int duplicate_flag) {
  // d: the longest entry without its pointer.
  int d = key_length + ((key_type & 4) ? 1 : 0) + ((key_type & 8) ? 1 : 0);
  int room = static_cast<int>(node_size) - static_cast<int>(kNodeHeaderSize);
  IndexCapacity c;
  if (d < 1) return c;  // no key: no entry fits (and no division by zero)
  c.bytes_per_node = static_cast<uint16_t>(room);
  c.keys_per_nonleaf = static_cast<int16_t>(room / (d + 4));
  if (duplicate_flag == 1) {
    c.keys_per_leaf = static_cast<int16_t>(room / d);
    c.key_bytes_per_leaf = static_cast<int16_t>(d * (c.keys_per_leaf - 1));
  } else {
    c.keys_per_leaf = c.keys_per_nonleaf;
    c.key_bytes_per_leaf = static_cast<int16_t>((d + 4) * c.keys_per_leaf - d);
  }
  return c;
}

namespace {

// The entry formats are described with the node header in engine/header.h.
constexpr int kLeadFlag = kKeyLeadFlag;
constexpr int kPadFlag = kKeyPadFlag;
constexpr int kPointer = kEntryPointer;
constexpr int kTail = kEntryPosition;
constexpr uint8_t kBlank = kKeyBlank;

bool has_pointer(const NodeBuffer* b) {
  return b->format != 0;
}
bool has_tail(const NodeBuffer* b) {
  return b->format != 1;
}
bool leads(const NodeBuffer* b) {
  return (b->compression & kLeadFlag) != 0;
}
bool pads(const NodeBuffer* b) {
  return (b->compression & kPadFlag) != 0;
}

// The key part that compression acts on: the key without the record position at its end.
int key_part(const NodeBuffer* b) {
  return b->key_length - (has_tail(b) ? kTail : 0);
}

// d: the longest entry without its pointer.
int full_entry(const NodeBuffer* b) {
  return b->key_length + (leads(b) ? 1 : 0) + (pads(b) ? 1 : 0);
}

// Compares by the member's key type; an unknown one ends the process through the engine's
// own fatal end.
int compare(const NodeBuffer* b, const uint8_t* x, const uint8_t* y) {
  const int type = b->key_type;
  if (key_type_byte_ordered(type)) {
    return key_compare_bytes(x, y, static_cast<uint16_t>(b->key_length));
  }
  if (!key_type_known(type)) enginefatal(kFatalKeyType);
  return key_compare(x, y, static_cast<uint16_t>(b->key_length), type);
}

// Room for entries in a node image: the entry area and the slack behind the node.
size_t entry_room() {
  return static_cast<size_t>(engine().node_size()) - kNodeHeaderSize + kNodeSlack;
}

uint32_t get32_msb(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void put32_msb(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Decodes the entry at the cursor's offset into the expanded-key area.
void decode_entry(NodeBuffer* b) {
  const int part = key_part(b);
  const size_t off = static_cast<size_t>(b->cursor_offset);
  if (off + kPointer + 2 > entry_room()) enginefatal(kFatalEntryCounts);
  const uint8_t* p = b->entries() + off;
  uint8_t* key = b->expanded + kPointer;
  if (has_pointer(b)) {
    std::memcpy(b->expanded, p, kPointer);
    p += kPointer;
  }
  const int lead = leads(b) ? *p++ : 0;
  const int pad = pads(b) ? *p++ : 0;
  if (lead + pad > part) enginefatal(kFatalEntryCounts);
  const int stored = part - lead - pad;
  const size_t end = static_cast<size_t>(p - b->entries()) + static_cast<size_t>(stored) +
                     (has_tail(b) ? kTail : 0);
  if (end > entry_room()) enginefatal(kFatalEntryCounts);
  std::memcpy(key + lead, p, static_cast<size_t>(stored));
  p += stored;
  std::memset(key + part - pad, kBlank, static_cast<size_t>(pad));
  if (has_tail(b)) {
    std::memcpy(key + part, p, kTail);
    p += kTail;
  }
  b->pad_count = static_cast<uint8_t>(pad);
  b->cursor_length = static_cast<int16_t>(p - (b->entries() + off));
}

// Bytes an entry of this key takes when it is written with lead count 0.
int entry_size_unshared(const NodeBuffer* b, const uint8_t* key) {
  const int part = key_part(b);
  int pad = 0;
  if (pads(b)) {
    while (pad < part && key[part - 1 - pad] == kBlank) ++pad;
  }
  return part - pad + (b->key_length - part) + (leads(b) ? 1 : 0) + (pads(b) ? 1 : 0) +
         (has_pointer(b) ? kPointer : 0);
}

// A key of 1 to 120 bytes; with duplicates it ends with the 4-byte record position.
bool key_length_fits(int key_length, int duplicate_flag) {
  return key_length >= (duplicate_flag == 1 ? kTail : 1) && key_length <= kMaxKeyLength;
}

// Whether the member's header describes nodes this engine can work on safely: a key length
// that fits and the capacity values that belong to it. A header read from a file may hold
// anything; the high-key slot and the byte limits are taken from these values.
bool member_usable(FileSlot* slot) {
  const FileHeader& h = slot->hdr;
  if (!key_length_fits(h.key_length, h.duplicate_flag)) return false;
  const IndexCapacity cap =
      index_capacity(host_of(slot)->hdr.node_size, h.key_length, h.key_type, h.duplicate_flag);
  return cap.keys_per_nonleaf >= 3 && cap.key_bytes_per_leaf == h.key_bytes_per_leaf &&
         cap.bytes_per_node == h.bytes_per_node && cap.keys_per_leaf == h.keys_per_leaf &&
         cap.keys_per_nonleaf == h.keys_per_nonleaf;
}

NodeBuffer* fetch_right(NodeBuffer* b, FileSlot* slot) {
  if (b->right == 0) enginefatal(kFatalNoRight);
  return node_fetch(b->right, slot);
}

// The node in which the key has its place, moving right along the level; null after a
// failed fetch.
NodeBuffer* walk_right(NodeBuffer* b, FileSlot* slot, const uint8_t* key, NodePlace* place) {
  while (b != nullptr && node_search(b, key, place) == kSearchRight) b = fetch_right(b, slot);
  return b;
}

// A leaf or non-leaf node of the member, fresh from node allocation.
NodeBuffer* new_node(FileSlot* slot, bool leaf) {
  NodeBuffer* b = node_alloc(slot);
  if (b == nullptr) return nullptr;
  b->leaf = leaf ? 1 : 0;
  node_set_kind(b, slot, leaf);
  return b;
}

int16_t root_create(FileSlot* slot, uint32_t left, uint32_t right, const uint8_t* key) {
  const bool leaf = right == 0;
  NodeBuffer* b = new_node(slot, leaf);
  if (b == nullptr) return engine().error ? engine().error : seterr(kErrWrite);
  NodePlace place;
  entry_put(b, key, left, place);
  const uint16_t len = static_cast<uint16_t>(slot->hdr.key_length);
  if (leaf) {
    infinity_key(high_key_slot(b), len, slot->hdr.key_type);
  } else {
    uint8_t high[kMaxKeyLength];
    infinity_key(high, len, slot->hdr.key_type);
    entry_at(b, 1);
    entry_put(b, high, right, place);
  }
  int16_t rc = node_put(b, leaf ? 1 : 2);
  if (rc != 0) return rc;
  slot->hdr.root = b->position;
  return hdrwrite(slot);
}

// Where a node of c entries splits: the share of the add mode, or the middle when that
// entry ends beyond the byte limit. When one of the two halves would still exceed its byte
// limit (entries of very unequal stored length), the nearest split point for which both
// fit is taken; the new node's first entry counts at its full length.
int split_point(NodeBuffer* b, int c, int add_mode) {
  int s = add_mode == 0 ? c / 2 : add_mode == 1 ? c * 6 / 7 : c / 7 + 1;
  std::vector<int> end(static_cast<size_t>(c) + 1, 0);    // end offset of entry i
  std::vector<int> whole(static_cast<size_t>(c) + 1, 0);  // entry i written with lead 0
  for (int i = 1; i <= c; ++i) {
    const uint8_t* key = entry_at(b, i);
    end[i] = b->cursor_offset + b->cursor_length;
    whole[i] = entry_size_unshared(b, key);
  }
  const int limit = b->byte_limit;
  if (s < 1 || s >= c || end[s] > limit) s = c / 2;
  auto fits = [&](int t) {
    return t >= 1 && t < c && end[t] <= limit && whole[t + 1] + (b->used - end[t + 1]) <= limit;
  };
  if (fits(s)) return s;
  for (int d = 1; d < c; ++d) {
    if (fits(s - d)) return s - d;
    if (fits(s + d)) return s + d;
  }
  return s;
}

// Inserts the entry (key, pointer) at the place node search found in b and splits b when it
// overflows, carrying the split upwards through the path stack.
int16_t insert_split(NodeBuffer* b, FileSlot* slot, const uint8_t* key_in, uint32_t pointer,
                     int add_mode, NodePlace place, int depth) {
  EngineState& e = engine();
  const size_t len = static_cast<size_t>(slot->hdr.key_length);
  uint8_t key[kMaxKeyLength];
  uint8_t split[kMaxKeyLength];
  uint8_t high[kMaxKeyLength];
  std::memcpy(key, key_in, len);
  for (;;) {
    const int c = b->count + 1;
    const bool leaf = b->leaf == 1;
    if (leaf) std::memcpy(high, high_key_slot(b), len);
    if (place.index == 0 || place.index > b->count) place.comparison = 0;
    entry_put(b, key, pointer, place);
    if (b->used <= b->byte_limit) return node_put(b, static_cast<int16_t>(c));

    NodeBuffer* nb = new_node(slot, leaf);
    if (nb == nullptr) return e.error ? e.error : seterr(kErrWrite);
    const int s = split_point(b, c, add_mode);
    std::memcpy(split, entry_at(b, s), len);
    const uint8_t* first = entry_at(b, s + 1);
    const uint32_t first_ptr = record_position_at(b, s + 1);
    const int first_off = b->cursor_offset;
    const int rest_off = b->cursor_offset + b->cursor_length;
    if (rest_off > b->used) enginefatal(kFatalEntryCounts);
    NodePlace start;
    entry_put(nb, first, first_ptr, start);
    const size_t rest = static_cast<size_t>(b->used - rest_off);
    std::memcpy(nb->entries() + nb->used, b->entries() + rest_off, rest);
    nb->used = static_cast<uint16_t>(nb->used + rest);
    b->used = static_cast<uint16_t>(first_off);
    node_clear_cursor(b);
    if (leaf) {
      std::memcpy(high_key_slot(nb), high, len);
      std::memcpy(high_key_slot(b), split, len);
      nb->left = b->position;
    }
    nb->right = b->right;
    b->right = nb->position;
    const uint32_t old_pos = b->position;
    const uint32_t new_pos = nb->position;
    const uint32_t after = nb->right;
    int16_t rc = node_put(nb, static_cast<int16_t>(c - s));
    if (rc == 0) rc = node_put(b, static_cast<int16_t>(s));
    if (rc != 0) return rc;
    if (leaf && after != 0) {
      NodeBuffer* r = node_fetch(after, slot);
      if (r == nullptr) return e.error;
      r->left = new_pos;
      rc = node_put(r, r->count);
      if (rc != 0) return rc;
    }

    const uint32_t parent = e.path[depth];
    if (depth > 0) --depth;
    if (parent == 0) return root_create(slot, old_pos, new_pos, split);
    b = node_fetch(parent, slot);
    if (b == nullptr) return e.error;
    b = walk_right(b, slot, split, &place);
    if (b == nullptr) return e.error;
    // The entry found for the split key names the old node: it now names the new one, and
    // the split key goes in front of it with the old node.
    pointer = child_at(b, place.index);
    uint8_t* at = b->entries() + b->cursor_offset;
    put32(at, new_pos);
    if (b->compression != 0) put32(b->expanded, new_pos);
    std::memcpy(key, split, len);
  }
}

// Whether the member's keys compare byte by byte (key types 0, 4, 8 and 12).
bool byte_ordered(const NodeBuffer* b) {
  return key_type_byte_ordered(b->key_type);
}

// The byte-wise comparison of the key with the expanded key from byte `from` on, when the
// two are known to agree before it; the same signed result as the whole comparison.
int compare_from(const NodeBuffer* b, const uint8_t* key, int from) {
  const int c = key_compare_bytes(key + from, b->expanded + kPointer + from,
                                  static_cast<uint16_t>(b->key_length - from));
  return c > 0 ? c + from : c < 0 ? c - from : 0;
}

// The entry scan of a compressed node from entry lo (the cursor's entry + 1 when the key is
// known to lie above it, else 1), with the same place, cursor and expanded key as comparing
// the key with every decoded entry in turn.
//
// While the key lies above the entries passed and first differs from the last compared one
// at byte d, an entry that takes more than d leading bytes from its predecessor agrees with
// that entry up to and including byte d: the key lies above it too, first differing at d. Such
// entries are stepped over without decoding; an entry taking at most d leading bytes takes
// them from bytes the skipped entries left alone, so it decodes correctly from the expanded
// key as it stands, and its comparison starts at its lead.
//
// Once the key agrees with the last compared entry on the whole key part (d lies in the
// record position at the end), an entry that stores no key bytes, takes its lead from within
// the key's non-blank bytes and pads the rest holds that same key part: only its record
// position is compared, read where it stands in the node.
int16_t scan_compressed(NodeBuffer* b, const uint8_t* key, int lo, NodePlace* place) {
  const int n = b->count;
  int i = lo;
  int d;
  if (i == 1) {
    const int c = compare(b, key, entry_at(b, 1));
    if (c <= 0) {
      place->index = 1;
      place->comparison = c;
      return 1;
    }
    place->lead = c;
    place->lead_pad = b->pad_count;
    d = c - 1;
    i = 2;
  } else {
    d = place->lead - 1;  // the key against the cursor's entry, which entry lo follows
  }
  const int part = key_part(b);
  const int head = has_pointer(b) ? kPointer : 0;
  const int counts = (leads(b) ? 1 : 0) + (pads(b) ? 1 : 0);
  const int tail = has_tail(b) ? kTail : 0;
  const size_t room = entry_room();
  int nonblank = part;  // the key part is blank from here on
  while (nonblank > 0 && key[nonblank - 1] == kBlank) --nonblank;
  size_t off = static_cast<size_t>(b->cursor_offset + b->cursor_length);
  for (; i <= n; ++i) {
    if (off + kPointer + 2 > room) enginefatal(kFatalEntryCounts);
    const uint8_t* p = b->entries() + off + head;
    const int lead = leads(b) ? p[0] : 0;
    const int pad = pads(b) ? p[counts - 1] : 0;
    if (lead + pad > part) enginefatal(kFatalEntryCounts);
    const size_t length = static_cast<size_t>(head + counts + part - lead - pad + tail);
    if (off + length > room) enginefatal(kFatalEntryCounts);
    if (lead > d) {
      place->lead_pad = static_cast<uint8_t>(pad);
      off += length;
      continue;
    }
    if (tail == kTail && d >= part && lead + pad == part && lead >= nonblank) {
      const uint8_t* position = p + counts;
      // The record position is written most significant byte first: one word comparison.
      const uint32_t mine = get32_msb(key + part);
      const uint32_t theirs = get32_msb(position);
      const int at = mine == theirs ? 0 : part + 1 + std::countl_zero(mine ^ theirs) / 8;
      const int c = mine > theirs ? at : -at;
      if (c > 0) {
        place->lead = c;
        place->lead_pad = static_cast<uint8_t>(pad);
        d = c - 1;
        off += length;
        continue;
      }
    }
    b->cursor = static_cast<int16_t>(i);
    b->cursor_offset = static_cast<int16_t>(off);
    b->before_cursor = 0;
    decode_entry(b);
    const int c = compare_from(b, key, lead);
    if (c <= 0) {
      place->index = static_cast<int16_t>(i);
      place->comparison = c;
      return place->index;
    }
    place->lead = c;
    place->lead_pad = b->pad_count;
    d = c - 1;
    off += length;
  }
  // Past the last entry: it becomes the current one, decoded in turn from the last decoded.
  entry_at(b, n);
  if (b->leaf != 1) {
    place->comparison = 1;
    place->index = 0;
    return kSearchRight;
  }
  place->index = static_cast<int16_t>(n + 1);
  place->comparison = place->lead;
  return kSearchAfterLast;
}

// The levels of the remembered descent that the key takes as they are: the entries taken
// there cover every key above the remembered one up to their own, so a greater key within
// them is found in the same entries. Fills the path stack for those levels, sets the node to
// go on from and returns their number (0: descend from the root).
int remembered_levels(const DescentMemo& memo, int16_t n, FileSlot* slot, const uint8_t* key,
                      uint32_t* pos) {
  EngineState& e = engine();
  const uint16_t len = static_cast<uint16_t>(slot->hdr.key_length);
  if (memo.member != n || memo.root != slot->hdr.root || memo.made != e.nodes_made ||
      memo.depth < 1 || key_compare_bytes(key, memo.last, len) <= 0) {
    return 0;
  }
  int levels = 0;
  while (levels < memo.depth && key_compare_bytes(key, memo.bound[levels + 1], len) <= 0) {
    ++levels;
  }
  if (levels == 0) return 0;
  for (int j = 1; j <= levels; ++j) e.path[j] = memo.node[j];
  *pos = memo.child[levels];
  return levels;
}

}  // namespace

uint8_t* entry_at(NodeBuffer* b, int k) {
  if (k < 1 || k > b->count + 1) enginefatal(kFatalEntryIndex);
  if (b->compression == 0) {
    const int e = b->key_length + (has_pointer(b) ? kPointer : 0);
    b->before_cursor = 0;
    b->cursor = static_cast<int16_t>(k);
    b->cursor_offset = static_cast<int16_t>((k - 1) * e);
    b->cursor_length = static_cast<int16_t>(e);
    if (static_cast<size_t>(k) * static_cast<size_t>(e) > entry_room()) {
      enginefatal(kFatalEntryIndex);
    }
    return b->entries() + b->cursor_offset + (has_pointer(b) ? kPointer : 0);
  }
  if (k != b->cursor) {
    b->before_cursor = 0;
    if (b->cursor == 0 || k < b->cursor) {
      node_clear_cursor(b);
    }
    while (b->cursor < k) {
      b->cursor_offset = static_cast<int16_t>(b->cursor_offset + b->cursor_length);
      ++b->cursor;
      decode_entry(b);
    }
  }
  return b->expanded + kPointer;
}

uint8_t* high_key_slot(NodeBuffer* b) {
  const int d = full_entry(b);
  const int at =
      b->format == 1 ? (b->capacity - 1) * (d + kPointer) + kPointer : (b->capacity - 1) * d;
  return b->entries() + at;
}

uint32_t child_at(NodeBuffer* b, int k) {
  if (b->format == 0) enginefatal(kFatalChildOfLeaf);
  entry_at(b, k);
  if (b->compression != 0) return get32(b->expanded);
  return get32(b->entries() + b->cursor_offset);
}

uint32_t record_position_at(NodeBuffer* b, int k) {
  if (b->format != 0) return child_at(b, k);
  const uint8_t* key = entry_at(b, k);
  return get32_msb(key + b->key_length - kTail);
}

int16_t node_search(NodeBuffer* b, const uint8_t* key, NodePlace* place) {
  const int n = b->count;
  // The search touches the node's lines in an order of its own: asking for all of them at
  // once costs one wait for memory instead of one per step.
  const size_t lines = std::min(size_t{kNodeHeaderSize} + b->used, entry_room() + kNodeHeaderSize);
  for (size_t at = 0; at < lines; at += 64) {
    __builtin_prefetch(b->image + at);
  }
  place->lead = 0;
  place->lead_pad = 0;
  auto go_right = [&] {
    place->comparison = 1;
    place->index = 0;
    return kSearchRight;
  };
  if (b->leaf == 1 && compare(b, key, high_key_slot(b)) > 0) return go_right();
  if (b->leaf != 1 && b->compression == 0 && n > 0 && compare(b, key, entry_at(b, n)) > 0) {
    return go_right();
  }
  if (n == 0) {
    place->index = 0;
    place->comparison = -1;
    return kSearchAfterLast;
  }
  int lo = 1;
  int hi = n;
  if (b->compression == 0) {
    // Fixed-size entries: a probe reads its key where it stands. The entry found here, or
    // the last one the steps below compare, is made current, as when every probe did so.
    const size_t size = static_cast<size_t>(b->key_length + (has_pointer(b) ? kPointer : 0));
    const uint8_t* first = b->entries() + (has_pointer(b) ? kPointer : 0);
    while (hi - lo + 1 > 3) {
      const int i = lo + (hi - lo + 1) / 2;
      if (static_cast<size_t>(i) * size > entry_room()) enginefatal(kFatalEntryIndex);
      const int c = compare(b, key, first + static_cast<size_t>(i - 1) * size);
      if (c > 0) {
        lo = i + 1;
      } else if (c == 0) {
        entry_at(b, i);
        place->index = static_cast<int16_t>(i);
        place->comparison = 0;
        return place->index;
      } else {
        hi = i;
      }
    }
    if (lo > hi) enginefatal(kFatalSearchSpan);
  } else if (b->cursor >= 1 && b->cursor <= n) {
    const int c = compare(b, key, b->expanded + kPointer);
    if (c > 0) {
      lo = b->cursor + 1;
      place->lead = c;
      place->lead_pad = b->pad_count;
    } else if (c == 0) {
      place->index = b->cursor;
      place->comparison = 0;
      place->lead = -1;
      return place->index;
    } else if (b->before_cursor == b->cursor && b->cursor > 1) {
      // Below the current entry but above the one an entry put placed in front of it: the
      // place is the current entry, as a scan from the first entry would find.
      const int before = compare(b, key, b->before_key);
      if (before > 0) {
        place->index = b->cursor;
        place->comparison = c;
        place->lead = before;
        place->lead_pad = b->before_pad;
        return place->index;
      }
    }
  }
  if (b->compression != 0 && byte_ordered(b)) return scan_compressed(b, key, lo, place);
  for (int i = lo; i <= hi; ++i) {
    const int c = compare(b, key, entry_at(b, i));
    if (c > 0) {
      place->lead = c;
      place->lead_pad = b->compression ? b->pad_count : 0;
      continue;
    }
    place->index = static_cast<int16_t>(i);
    place->comparison = c;
    return place->index;
  }
  if (b->leaf != 1 && b->compression != 0) return go_right();
  place->index = static_cast<int16_t>(n + 1);
  place->comparison = place->lead;
  return kSearchAfterLast;
}

void entry_put(NodeBuffer* b, const uint8_t* key, uint32_t pointer, const NodePlace& place) {
  if (place.comparison > 0 || place.lead < 0) enginefatal(kFatalEntryPlace);
  const int a = key_part(b);
  int pad = 0;
  if (pads(b)) {
    while (pad < a && key[a - 1 - pad] == kBlank) ++pad;
  }
  int rest = a - pad;
  int lead = 0;
  if (leads(b)) {
    lead = place.lead - 1 < 1 ? 0 : place.lead - 1;
    if (lead > rest) lead = rest;
    if (pads(b) && lead > a - place.lead_pad) lead = a - place.lead_pad;
  }
  rest -= lead;
  const int size = rest + (b->key_length - a) + (leads(b) ? 1 : 0) + (pads(b) ? 1 : 0) +
                   (has_pointer(b) ? kPointer : 0);
  uint8_t* area = b->entries();
  int at;
  if (place.comparison != 0) {
    // In front of the current entry, which moves right.
    const int cmp = -place.comparison;
    at = b->cursor_offset;
    if (at > b->used) enginefatal(kFatalEntryPlace);
    int delta = 0;
    if (leads(b)) {
      // The following entry may share more leading bytes with the new key than with its
      // old neighbour: it gives up that many stored bytes.
      const int head = (has_pointer(b) ? kPointer : 0);
      const uint8_t* next = area + at + head;
      const int next_lead = next[0];
      const int next_pad = pads(b) ? next[1] : 0;
      int nl = cmp - 1;
      if (a < nl + next_pad) nl = a - next_pad;
      while (nl > 0 && a < nl + pad && key[nl - 1] == kBlank) --nl;
      if (nl > next_lead) {
        delta = nl - next_lead;
        if (delta > size) enginefatal(kFatalLeadTaken);
      }
    }
    if (delta > 0) {
      const int head = (has_pointer(b) ? kPointer : 0);
      const int counts = 1 + (pads(b) ? 1 : 0);
      uint8_t saved[kPointer + 2];
      std::memcpy(saved, area + at, static_cast<size_t>(head + counts));
      saved[head] = static_cast<uint8_t>(saved[head] + delta);
      const int tail_from = at + head + counts + delta;
      if (tail_from > b->used || static_cast<size_t>(b->used + size - delta) > entry_room()) {
        enginefatal(kFatalLeadTaken);
      }
      std::memmove(area + at + size + head + counts, area + tail_from,
                   static_cast<size_t>(b->used - tail_from));
      std::memcpy(area + at + size, saved, static_cast<size_t>(head + counts));
      b->used = static_cast<uint16_t>(b->used - delta);
      b->cursor_length = static_cast<int16_t>(b->cursor_length - delta);
    } else {
      if (static_cast<size_t>(b->used + size) > entry_room()) enginefatal(kFatalEntryPlace);
      std::memmove(area + at + size, area + at, static_cast<size_t>(b->used - at));
    }
    b->cursor = static_cast<int16_t>(b->cursor + 1);
    b->cursor_offset = static_cast<int16_t>(b->cursor_offset + size);
    // The new entry now stands in front of the current one.
    std::memcpy(b->before_key, key, static_cast<size_t>(b->key_length));
    b->before_pad = static_cast<uint8_t>(pad);
    b->before_cursor = b->cursor;
  } else {
    // An append follows the last entry: the current entry ends where the entries end.
    at = b->cursor_offset + b->cursor_length;
    if (at != b->used || static_cast<size_t>(at + size) > entry_room()) {
      enginefatal(kFatalEntryPlace);
    }
    b->before_cursor = 0;
  }
  uint8_t* p = area + at;
  if (has_pointer(b)) {
    put32(p, pointer);
    p += kPointer;
  }
  if (leads(b)) *p++ = static_cast<uint8_t>(lead);
  if (pads(b)) *p++ = static_cast<uint8_t>(pad);
  std::memcpy(p, key + lead, static_cast<size_t>(rest));
  p += rest;
  if (has_tail(b)) std::memcpy(p, key + a, kTail);
  b->used = static_cast<uint16_t>(b->used + size);
}

int16_t IDXMAKE(int16_t n, const char* name, int16_t key_length, int16_t key_type,
                int16_t duplicate_flag, int16_t members, uint16_t extension_size, int16_t mode) {
  EngineState& e = engine();
  e.error = 0;
  if (members < 0 || members > kMaxMembers) return seterr(kErrMember);
  if (n < 0 || n + members >= e.slot_count) return seterr(kErrFileNumber);
  for (int i = n; i <= n + members; ++i) {
    if (e.files[i].chnacs != kSlotFree) return seterr(kErrInUse);
  }
  const uint16_t size = static_cast<uint16_t>(e.node_size());
  const IndexCapacity cap = index_capacity(size, key_length, key_type, duplicate_flag);
  if (cap.keys_per_nonleaf < 3) return seterr(kErrKeyMin);
  if (!key_length_fits(key_length, duplicate_flag)) return seterr(kErrKeyLength);
  FileSlot* slot = &e.files[n];
  FileHeader h{};
  h.node_size = size;
  h.key_bytes_per_leaf = cap.key_bytes_per_leaf;
  h.bytes_per_node = cap.bytes_per_node;
  h.keys_per_leaf = cap.keys_per_leaf;
  h.keys_per_nonleaf = cap.keys_per_nonleaf;
  h.file_mode = static_cast<int16_t>(mode & ~(kModeShared | kModeReadOnly));
  if (const int16_t rc = create_engine_file(n, name, h, kErrIndexExists, kErrIndexCreate))
    return rc;

  // Nodes start at the first multiple of the node size past the member headers.
  const int32_t headers = static_cast<int32_t>(kHeaderSize) * (members + 1);
  const int32_t first = (headers + size - 1) / size * size;
  h.member_count = members;
  h.member_number = 0;
  h.root = 0;
  h.key_length = key_length;
  h.key_type = static_cast<uint8_t>(key_type);
  h.active_count = 0;
  h.serial_number = 0;
  h.extension_size = extension_size;
  h.logical_end = first - 1;
  h.physical_end = first - 1;
  h.duplicate_flag = static_cast<uint8_t>(duplicate_flag);
  h.update_flag = 0;
  h.version = kEngineVersion;
  h.file_type = kTypeIndex;
  slot->hdr = h;
  slot->chnacs = kSlotOpen;
  // Members not created yet have a header of zeros until MEMBMAKE fills it.
  for (int k = 1; k <= members; ++k) e.files[n + k].hdr = FileHeader{};

  std::vector<uint8_t> zeros(static_cast<size_t>(first));
  int16_t rc = posio(kWrite, slot, 0, zeros.data(), static_cast<uint32_t>(first));
  if (rc == 0) rc = hdrwrite(slot);
  if (rc != 0) return seterr(rc);
  slot->serial_field = 0;
  slot->use_stamp = inrfil(slot);
  for (int k = 1; k <= members; ++k) e.files[n + k].chnacs = kSlotReserved;
  return 0;
}

int16_t MEMBMAKE(int16_t n, int16_t key_length, int16_t key_type, int16_t duplicate_flag,
                 int16_t k) {
  EngineState& e = engine();
  e.error = 0;
  FileSlot* host = file_check(n);
  if (host == nullptr) return e.error;
  if (host->hdr.file_type != kTypeIndex) return seterr(kErrWrongType);
  if (k < 1 || k > host->hdr.member_count) return seterr(kErrMember);
  FileSlot* slot = host + k;
  if (slot->chnacs != kSlotReserved) return seterr(kErrInUse);
  const uint16_t size = static_cast<uint16_t>(e.node_size());
  const IndexCapacity cap = index_capacity(size, key_length, key_type, duplicate_flag);
  if (cap.keys_per_nonleaf < 3) return seterr(kErrKeyMin);
  if (!key_length_fits(key_length, duplicate_flag)) return seterr(kErrKeyLength);

  FileHeader h{};
  h.member_count = -1;
  h.member_number = k;
  h.node_size = size;
  h.key_bytes_per_leaf = cap.key_bytes_per_leaf;
  h.bytes_per_node = cap.bytes_per_node;
  h.keys_per_leaf = cap.keys_per_leaf;
  h.keys_per_nonleaf = cap.keys_per_nonleaf;
  h.file_mode = -1;
  h.root = 0;
  h.key_length = key_length;
  h.key_type = static_cast<uint8_t>(key_type);
  h.active_count = 0;
  h.serial_number = 0;
  h.extension_size = 0xFFFF;
  h.physical_end = -1;
  h.logical_end = -1;
  h.duplicate_flag = static_cast<uint8_t>(duplicate_flag);
  h.update_flag = 0;
  h.version = kEngineVersion;
  h.file_type = kTypeIndex;
  slot->hdr = h;
  slot->fd = -1;
  slot->use_stamp = 0;
  slot->chnacs = kSlotOpen;
  slot->filnum = static_cast<int16_t>(n + k);
  return seterr(hdrwrite(slot));
}

void prefetch_leaf(int16_t n, const uint8_t* key, uint32_t position) {
  EngineState& e = engine();
  if (n < 0 || n >= e.slot_count) return;
  FileSlot* slot = &e.files[n];
  const FileHeader& h = slot->hdr;
  if (slot->chnacs != kSlotOpen || !host_of(slot)->building || h.root == 0 ||
      !key_type_byte_ordered(h.key_type) || !key_length_fits(h.key_length, h.duplicate_flag)) {
    return;
  }
  // The levels above the leaves, as the last descent into this tree counted them.
  const DescentMemo& memo = e.descent;
  if (memo.member != n || memo.root != h.root || memo.depth < 1) return;
  const uint16_t len = static_cast<uint16_t>(h.key_length);
  uint8_t work[kMaxKeyLength];
  std::memcpy(work, key, len);
  if (h.duplicate_flag == 1) put32_msb(work + len - kTail, position);
  const size_t size = size_t{len} + kPointer;  // a non-leaf entry: child, then key
  // From the root: the search touches each level a few keys before the insertion does, so
  // that those nodes too are at hand when it comes.
  uint32_t pos = h.root;
  // Moves to the right are bounded as well: a hint never loops.
  for (int level = 1, steps = 0; level <= memo.depth && steps < 4 * kPathStackSize; ++steps) {
    const NodeBuffer* b = node_peek(pos, slot);
    if (b == nullptr || b->leaf == 1 || b->compression != 0) return;
    const int count = b->count;
    if (count < 1 || static_cast<size_t>(count) * size > entry_room()) return;
    const uint8_t* entries = b->entries();
    // The first entry whose key is not below the key names the child; past the last entry
    // the key lies in the node to the right.
    if (key_compare_bytes(work, entries + (count - 1) * size + kPointer, len) > 0) {
      pos = b->right;
      if (pos == 0) return;
      continue;
    }
    int lo = 0;
    int hi = count - 1;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (key_compare_bytes(work, entries + static_cast<size_t>(mid) * size + kPointer, len) > 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    pos = get32(entries + static_cast<size_t>(lo) * size);
    if (level == memo.depth) return node_prefetch(pos, slot);
    ++level;
  }
}

int16_t ADDKEY(int16_t n, const uint8_t* key, uint32_t position, int16_t add_mode) {
  EngineState& e = engine();
  e.error = 0;
  FileSlot* slot = file_check(n);
  if (slot == nullptr) return e.error;
  if (check_write_access(slot) != 0) return e.error;
  if (position == 0) return seterr(kErrKeyPositionZero);
  if (!member_usable(slot)) return seterr(kErrMember);
  const size_t len = static_cast<size_t>(slot->hdr.key_length);
  uint8_t work[kMaxKeyLength];
  std::memcpy(work, key, len);
  if (slot->hdr.duplicate_flag == 1) put32_msb(work + len - kTail, position);

  if (slot->hdr.root == 0) {
    const int16_t rc = root_create(slot, position, 0, work);
    if (rc != 0) return seterr(rc);
  } else {
    // Descend to the leaf, keeping the non-leaf nodes passed on the path stack.
    int depth = 0;
    e.path[0] = 0;
    uint32_t pos = slot->hdr.root;
    DescentMemo& memo = e.descent;
    const bool remember = host_of(slot)->building && key_type_byte_ordered(slot->hdr.key_type);
    if (remember) {
      depth = remembered_levels(memo, n, slot, work, &pos);
      memo.member = -1;  // until this descent is complete
    }
    NodePlace place;
    NodeBuffer* b;
    for (;;) {
      b = node_fetch(pos, slot);
      if (b == nullptr) return e.error;
      if (b->leaf == 1) break;
      const int16_t r = node_search(b, work, &place);
      if (r == kSearchRight) {
        if (b->right == 0) enginefatal(kFatalNoRight);
        pos = b->right;
        continue;
      }
      if (r == kSearchAfterLast) enginefatal(kFatalPastNonLeaf);
      if (depth == kPathStackSize - 1) enginefatal(kFatalTooDeep);
      e.path[++depth] = pos;
      pos = child_at(b, place.index);
      if (remember) {
        memo.node[depth] = e.path[depth];
        memo.child[depth] = pos;
        std::memcpy(memo.bound[depth], entry_at(b, place.index), len);
      }
    }
    if (remember) {
      memo.member = n;
      memo.root = slot->hdr.root;
      memo.made = e.nodes_made;
      memo.depth = depth;
      std::memcpy(memo.last, work, len);
    }
    b = walk_right(b, slot, work, &place);
    if (b == nullptr) return e.error;
    if (place.comparison == 0) return seterr(kErrKeyPresent);
    const int16_t rc = insert_split(b, slot, work, position, add_mode, place, depth);
    if (rc != 0) return seterr(rc);
  }
  ++slot->hdr.active_count;
  return seterr(hdrwrite(slot));
}
