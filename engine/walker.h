// The index walker: reads one index member straight from its file, checks its structure and
// yields its keys in order. It works without the engine state and the node cache, never shows
// a box and never ends the process: every inconsistency becomes a reported problem.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One inconsistency: the node it was found in (0 for the file and member headers) and what
// is wrong, in words.
struct WalkProblem {
  uint32_t node = 0;
  std::string text;
};

// What a walk found. The header values are those of the member as read from the file.
struct WalkResult {
  bool opened = false;         // the file could be opened and its headers read
  uint16_t node_size = 0;      // host header
  int16_t key_length = 0;      // member header
  uint8_t key_type = 0;        // member header
  uint8_t duplicate_flag = 0;  // member header
  int32_t active_count = 0;    // member header: its number of keys
  uint32_t root = 0;           // member header: root position, 0 = empty
  int levels = 0;              // levels walked, the leaves included
  int64_t nodes = 0;           // nodes read
  int64_t keys = 0;            // keys yielded
  int64_t used_bytes = 0;      // the used-byte counts of the nodes read, added up
  std::vector<WalkProblem> problems;

  bool ok() const { return opened && problems.empty(); }
  // Every problem as "node <position>: <text>" (or "header: <text>"), one per line.
  std::string describe() const;
};

// Receives one key of the index (key-length bytes, as the index compares it: for a
// duplicate-key index its last 4 bytes are the record position, most significant first)
// and its record position.
using WalkVisitor = std::function<void(const uint8_t* key, int key_length, uint32_t position)>;

// Walks member `member` of the index file at `path` (member 0 is the host). A variable-length
// data file (file type 2) is walked as its space index, member 0. Reads the file with plain
// positioned reads; checks the host and member headers and the capacity values, every node's
// header, entries, links on every level, the key order within and across nodes, the leaf
// high keys, the key count against the member's active count, and nodes reached twice. Keys
// are yielded level order along the leaves, even from a damaged index, as far as they can be
// decoded. `visit` may be empty.
WalkResult walk_index(const std::string& path, int member, const WalkVisitor& visit = {});

// One yielded key with its record position.
struct WalkedKey {
  std::vector<uint8_t> key;
  uint32_t position = 0;
};

// walk_index that collects the keys.
WalkResult walk_index_keys(const std::string& path, int member, std::vector<WalkedKey>* keys);
