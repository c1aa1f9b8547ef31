// The check of one table, and the state that its parts (the data file, the index members,
// the dictionary's key descriptions) share while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/readonlyfile.h"
#include "check/result.h"
#include "dictionary/records.h"
#include "engine/header.h"
#include "engine/keys.h"

// Checks one table whose structure (pidx) is loaded into the entry. The data and index
// files are looked for in folder dir ("" for the current one). Of the problems and of the
// notes the first `keep` each are kept, the rest counted. Reads only.
TableCheck check_table(const IFIL& entry, const std::string& dir, size_t keep);

// The keys of one index as a flat list: key i is at keys[i * len], its record position at
// positions[i].
struct KeyList {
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
  int number = 0;  // counted from 0; member number in the index file
  const IIDX* def = nullptr;
  KeyDescription desc;
  bool buildable = false;  // its keys can be built from the records
  KeyList expected;        // the keys the active records give it
};

// The place of an area of a variable-length data file.
struct Area {
  uint32_t pos = 0;  // record position: the first byte after the area header
  uint16_t mark = 0;
  uint16_t space = 0;
  uint16_t used = 0;
};

// What the parts of one table's check share: the table, its files, what the data file's scan
// learnt, and the result being gathered.
struct TableContext {
  TableContext(const IFIL& entry, const std::string& dir);

  // Adds a problem of a file, of the data file, of the index file.
  void problem(const std::string& file, uint64_t pos, std::string text);
  void dat_problem(uint64_t pos, std::string text) { problem(dat_name, pos, std::move(text)); }
  void idx_problem(uint64_t pos, std::string text) { problem(idx_name, pos, std::move(text)); }
  // Adds a problem that the repair refuses to mend: it leaves the table as it is.
  void lasting_problem(const std::string& file, uint64_t pos, std::string text);
  // Adds a note: a record a unique index leaves out because its key is held by another.
  void note(const std::string& file, uint64_t pos, std::string text);

  // "index <n> (<name>)"
  std::string index_label(const IndexPlan& x) const;

  const IFIL& e;
  TableCheck r;
  std::string dat_name, idx_name, dat_path, idx_path;
  std::vector<IndexPlan> plans;
  ReadOnlyFile dat;
  FileHeader h{};
  bool variable = false;
  uint16_t reclen = 0;
  size_t record_span = 0;  // bytes of the record buffer handed to the key build
  uint32_t first = 0;
  int64_t records = 0;
  std::vector<uint8_t> deleted;  // per record of a fixed-length file: 1 when deleted
  std::vector<uint32_t> links;   // the chain link of each deleted record
  std::vector<Area> areas;       // the areas of a variable-length file, in file order
};
