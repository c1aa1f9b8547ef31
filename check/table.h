// The check of one table, and the state that its parts (the data file, the index members,
// the dictionary's key descriptions) share while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/keysort.h"
#include "check/readonlyfile.h"
#include "check/result.h"
#include "dictionary/records.h"
#include "engine/header.h"
#include "engine/keys.h"

// What a table's check does beyond the default: --quick leaves out the walk of every node and
// the comparison of the indexes with the records; --stats gathers each index's statistics.
// Of the problems and of the notes the first `keep` each are kept, the rest counted.
struct CheckOptions {
  bool quick = false;
  bool stats = false;
  size_t keep = SIZE_MAX;
};

// Checks one table whose structure (pidx) is loaded into the entry; entry_at is where the
// entry's image lies in posting.str. The data and index files are looked for in folder dir
// ("" for the current one). Reads only.
TableCheck check_table(const IFIL& entry, uint64_t entry_at, const std::string& dir,
                       const CheckOptions& options = {});

// The keys the active records give one index, gathered in order in bounded memory.
struct ExpectedKeys {
  size_t len = 0;  // key length, the record position of a duplicate index included
  std::unique_ptr<KeySorter> sorted;  // made when the record scan begins
};

// One index of the table as the dictionary gives it, and what the check may do with it.
struct IndexPlan {
  int number = 0;  // counted from 0; member number in the index file
  const IIDX* def = nullptr;
  KeyDescription desc;
  bool buildable = false;  // its keys can be built from the records
  ExpectedKeys expected;   // the keys the active records give it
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
  void note(const std::string& file, uint64_t pos, std::string text,
            std::optional<RefusedKey> refused = std::nullopt);

  // "index <n> (<name>)"
  std::string index_label(const IndexPlan& x) const;

  const IFIL& e;
  uint64_t entry_at = 0;  // where the entry's image lies in posting.str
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
  int64_t active_records = -1;  // the active records counted, -1 when not known
  CheckOptions options;
  // Of a fixed-length file, one bit per record: set when the record is deleted.
  std::vector<bool> deleted;
  // Of a variable-length file: the record position of every 16th area in file order (the
  // first included), the position after the last area read, the free areas as space index
  // keys, and the count of node areas.
  std::vector<uint32_t> area_marks;
  int64_t areas_end = 0;
  std::unique_ptr<KeySorter> free_areas;
  int64_t free_count = 0;
  int64_t node_areas = 0;
  std::vector<MemberStats> stats;
};
