// What the check of one table found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One problem: the file it was found in, the byte position in that file, and what is wrong
// with what was expected.
struct CheckProblem {
  std::string file;
  uint64_t position = 0;
  std::string text;
};

enum class TableVerdict { kClean, kProblems, kUnchecked };

// The verdict of one table, its problems in the order found, and why it could not be checked.
struct TableCheck {
  std::string table;
  TableVerdict verdict = TableVerdict::kClean;
  std::vector<CheckProblem> problems;
  std::string unchecked;           // why the table could not be checked (kUnchecked)
  std::vector<std::string> stats;  // --stats: the lines of the index statistics table
};
