// B-tree indexes: index files and their members, compressed node entries (their formats are
// described with the node header in engine/header.h), and key insertion.
#pragma once

#include <cstdint>

#include "engine/state.h"

// The four capacity values of an index member (header fields 50 to 56).
struct IndexCapacity {
  int16_t key_bytes_per_leaf = 0;  // byte limit of a leaf and offset of its high key
  uint16_t bytes_per_node = 0;     // byte limit of a non-leaf node
  int16_t keys_per_leaf = 0;
  int16_t keys_per_nonleaf = 0;  // fewer than 3 means the key is too long for the node
};

// Capacity values for a node size, key length, key type (its compression flags 4 and 8
// count one byte each) and duplicate flag (1 = duplicates allowed).
IndexCapacity index_capacity(unsigned node_size, int key_length, int key_type, int duplicate_flag);

// Fatal numbers of the B-tree: each is reached only by an index that does not match its own
// structure.
inline constexpr int kFatalSearchSpan = 207;   // binary search lost its span
inline constexpr int kFatalChildOfLeaf = 209;  // a child asked of a duplicate-key leaf
inline constexpr int kFatalKeyType = 210;      // a key type that names no comparison
inline constexpr int kFatalPastNonLeaf = 218;  // a key after the last entry of a non-leaf node
inline constexpr int kFatalNoRight = 219;      // a move right from the rightmost node
inline constexpr int kFatalEntryIndex = 232;   // an entry outside the node asked for
inline constexpr int kFatalEntryCounts = 233;  // lead and pad counts exceed the key
inline constexpr int kFatalEntryPlace = 235;   // an entry put in the wrong place
inline constexpr int kFatalLeadTaken = 236;    // a following entry gives up too many bytes
inline constexpr int kFatalTooDeep = 240;      // more levels than the path stack holds

// Creates index file n (member 0) with key length, key type, duplicate flag, m further
// members (their slots n+1..n+m become reserved), extension size and mode; leaves it open.
// Returns 0 or 16, 18, 20 (key too long for the node), 22, 23, 45 (a key length outside 1 to
// 120, or below 4 with duplicates), 46.
int16_t IDXMAKE(int16_t n, const char* name, int16_t key_length, int16_t key_type,
                int16_t duplicate_flag, int16_t members, uint16_t extension_size, int16_t mode);

// Creates member k of the open index file n in its reserved slot n+k. Returns 0 or the
// file-number check's error, 48, 23, 46, 20, 45, or a header write error.
int16_t MEMBMAKE(int16_t n, int16_t key_length, int16_t key_type, int16_t duplicate_flag,
                 int16_t k);

// Inserts a key (the member's key length; for a duplicate-key index its last 4 bytes are
// replaced by the record position, most significant first) with its record position.
// Add mode 0 splits nodes in the middle, 1 (ascending keys) leaves the left node six
// sevenths full, any other one seventh. Returns 0, 2 when the key is present (nothing
// changes), 28 for position 0, 54 for a read-only file, 23 when the member's header holds a
// key length or capacity values that do not belong together, or an error of the file layer.
int16_t ADDKEY(int16_t n, const uint8_t* key, uint32_t position, int16_t add_mode);

// Asks the processor, waiting for as little as it can, for the leaf in which ADDKEY would put
// the key with its record position, in member n of an index file under construction whose
// nodes are held in memory and whose keys compare byte by byte; changes nothing. A reload
// calls it a few keys ahead of its insertions, so that the leaf is at hand when its key comes.
void prefetch_leaf(int16_t n, const uint8_t* key, uint32_t position);

// Node operations on a cached node. Node search leaves its findings here for entry put.
struct NodePlace {
  int16_t index = 0;     // entry index found
  int comparison = 0;    // the key against that entry
  int lead = 0;          // the key against the entry just before the place
  uint8_t lead_pad = 0;  // pad count of that entry
};

// Node search results besides an entry index k >= 1.
inline constexpr int16_t kSearchRight = -1;      // the key lies right of this node
inline constexpr int16_t kSearchAfterLast = -2;  // the key goes after the last entry

// Makes entry k (1 to key count + 1) current and returns where its key starts: in the node
// for uncompressed entries, in the expanded-key area for compressed ones.
uint8_t* entry_at(NodeBuffer* b, int k);
// Where a leaf keeps its high key.
uint8_t* high_key_slot(NodeBuffer* b);
// The child position of entry k (not in a duplicate-key leaf).
uint32_t child_at(NodeBuffer* b, int k);
// The record position of entry k (the child position in a non-leaf node).
uint32_t record_position_at(NodeBuffer* b, int k);
// Finds the place of the key in the node: kSearchRight, kSearchAfterLast, or the first entry
// whose key is not below it.
int16_t node_search(NodeBuffer* b, const uint8_t* key, NodePlace* place);
// Writes one entry at the place node search found (comparison 0: after the current entry).
// Bytes used grow; the key count is set by the following node put.
void entry_put(NodeBuffer* b, const uint8_t* key, uint32_t pointer, const NodePlace& place);
