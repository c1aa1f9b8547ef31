// pvcheck: the check-only companion of the repair. It reads a table's data file and index
// file with plain read-only opens, checks them against the dictionary, against themselves
// and against each other, and reports what it finds. It never writes, creates or renames
// anything but its own report file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/records.h"

// Exit statuses: every table clean; a problem found; something could not be checked.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckProblems = 1;
inline constexpr int kCheckIncomplete = 2;

// The report file, written in the folder pvcheck runs in.
inline constexpr const char* kCheckReportFile = "pvcheck.out";

// One problem: the file it was found in, the byte position in that file, and what is wrong
// with what was expected.
struct CheckProblem {
  std::string file;
  uint64_t position = 0;
  std::string text;
};

enum class TableVerdict { kClean, kProblems, kUnchecked };

// What the check of one table found.
struct TableCheck {
  std::string table;
  TableVerdict verdict = TableVerdict::kClean;
  std::vector<CheckProblem> problems;
  std::string unchecked;  // why the table could not be checked (kUnchecked)
};

// Checks one table whose structure (pidx) is loaded into the entry. The data and index
// files are looked for in folder dir ("" for the current one). Reads only.
TableCheck check_table(const IFIL& entry, const std::string& dir);

// "<table>: <file> posisi <position>: <text>"
std::string problem_line(const std::string& table, const CheckProblem& p);

// "<table>: OK", "<table>: <n> masalah" or "<table>: tidak bisa diperiksa: <why>"
std::string summary_line(const TableCheck& t);

// Runs pvcheck on argv[1..argc-1] ([-q] [-d<dir>] [-j<dir>] [-h] [-v], then table names or
// "all"/"ALL") in the current folder, writing the report to standard output and to
// pvcheck.out. Returns the exit status (kCheck*); -h returns 1 and -v 0, as the repair.
int pvcheck_run(int argc, const char* const argv[]);
