// What the check of one table found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Of a note on a record that a unique index leaves out: the index, the key it refused and
// the record that holds that key.
struct RefusedKey {
  int index = 0;
  std::string index_name;
  std::string key;  // the key's bytes as the index compares them
  uint32_t holder = 0;
};

// One problem or note: the file it was found in, the byte position in that file, and what is
// wrong with what was expected (or, for a note, what the index left out and why).
struct CheckProblem {
  CheckProblem() = default;
  CheckProblem(std::string f, uint64_t pos, std::string t,
               std::optional<RefusedKey> r = std::nullopt)
      : file(std::move(f)), position(pos), text(std::move(t)), refused(std::move(r)) {}

  std::string file;
  uint64_t position = 0;
  std::string text;
  std::optional<RefusedKey> refused;  // a note on a refused duplicate key
};

// Findings of one kind in the order found: the first `keep` of them kept for the report, every
// one counted, so that a table with a million bad entries costs the report no more memory than
// one with twenty.
struct Findings {
  size_t keep = std::numeric_limits<size_t>::max();
  size_t count = 0;
  std::vector<CheckProblem> kept;

  // Counts a finding; keeps it while fewer than `keep` are kept.
  void add(CheckProblem p) {
    if (kept.size() < keep) kept.push_back(std::move(p));
    ++count;
  }
  // Counts a finding and puts it before the others; the last kept one goes when it is one too
  // many.
  void add_first(CheckProblem p) {
    kept.insert(kept.begin(), std::move(p));
    if (kept.size() > keep) kept.pop_back();
    ++count;
  }
  // Counts every finding of later, keeping its kept ones while there is room.
  void append(Findings&& later) {
    const size_t unkept = later.count - later.kept.size();
    for (CheckProblem& p : later.kept) add(std::move(p));
    count += unkept;
  }
  bool empty() const { return count == 0; }
};

// What --stats shows of one index member.
struct MemberStats {
  int number = 0;
  std::string name;
  int levels = 0;
  int64_t nodes = 0;
  int64_t entries = 0;
  int64_t used_bytes = 0;  // the nodes' used-byte counts added up
  unsigned node_size = 0;
  int key_length = 0;
};

enum class TableVerdict { kClean, kProblems, kUnchecked };

// The verdict of one table, its problems and notes, and why it could not be checked.
struct TableCheck {
  std::string table;
  TableVerdict verdict = TableVerdict::kClean;
  Findings problems;
  // Records that a unique index leaves out because the repair refused their keys as
  // duplicates: what a repair leaves, not damage.
  Findings notes;
  // Of the notes, those about the structure file, which no repair changes; they come first.
  size_t structure_notes = 0;
  bool mendable = true;                  // false when a problem is one the repair refuses to mend
  std::string unchecked;                 // why the table could not be checked (kUnchecked)
  std::vector<std::string> stats;        // --stats: the lines of the index statistics table
  std::vector<MemberStats> index_stats;  // --stats: the figures of those lines
};
