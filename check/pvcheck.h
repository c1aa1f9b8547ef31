// pvcheck: the check-only companion of the repair. It reads a table's data file and index
// file with plain read-only opens, checks them against the dictionary, against themselves
// and against each other, and reports what it finds. It never writes, creates or renames
// anything but its own report file.
#pragma once

#include <cstddef>
#include <string>

#include "check/result.h"
#include "check/table.h"

// Exit statuses: every table clean (refused duplicate keys are notes, not damage); damage
// that a repair would change, or with --strict a refused duplicate key; something could not
// be checked, or a mistake on the command line.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckProblems = 1;
inline constexpr int kCheckIncomplete = 2;

// Checks the table of catalog entry c of the loaded dictionary without changing a byte: its
// structure file (read as the current run context names it), then its files in data_dir ("" for
// the current folder). With strict a refused duplicate key counts as a problem. It takes no
// lock: the caller keeps repairs and the application away.
TableCheck check_catalog_table(size_t c, const std::string& data_dir, const CheckOptions& options,
                               bool strict);

// Runs pvcheck on argv[1..argc-1] ([-q] [--all] [--strict] [--json] [-d<dir>] [-j<dir>] [-h] [-v],
// then table names or "all"/"ALL") in the current folder, writing the report to standard
// output and to pvcheck.out. Returns the exit status (kCheck*); -h and -v return 0.
int pvcheck_run(int argc, const char* const argv[]);
