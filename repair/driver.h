// The repair driver: one run of dtapprbl over the tables named in its arguments.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// What the check before a repair found of one table (dtapprbl --damaged-only).
struct TableFinding {
  enum class State { kClean, kDamaged, kNotChecked };
  State state = State::kDamaged;
  std::string why;  // the first problem line, or why the table could not be checked
};

// Checks the table of a catalog entry as the run finds it, in the run's data folder, without
// changing a byte of it.
using TableChecker = TableFinding (*)(int entry);

// Settings of the driver that outlive a run; they last for the whole process.
struct DriverSettings {
  int16_t compact = 0;     // -c: compact each data file before its rebuild; never cleared
  int16_t force = 0;       // -f: a forced data-file repair before each rebuild; never cleared
  int16_t guard_done = 0;  // 1 once the first run has called the concurrent-use guard
  std::string version;     // the version text, set at every run start
  std::string backup_dir;  // --backup=DIR of dtapprbl: copies of each table before it changes
  // --damaged-only of dtapprbl: each table is checked first; a clean one is left untouched,
  // the others are repaired as usual. Null: every table is repaired.
  TableChecker damaged_only = nullptr;
};

DriverSettings& driver_settings();
// Returns the settings to their process-start values (tests use it between cases).
void reset_driver_settings();

// Runs the repair on argv[1..argc-1] (options, then table names or "all"/"ALL"), with the
// steps set by set_repair_steps. Returns the status of the last rebuild, reopen,
// re-initialisation or directory change, or -1 when the last table was left as it was because
// its backup failed; help, version, usage and fatal failures end the process through
// end_process instead.
int dtapprbl_run(int argc, const char* const argv[]);

// True when the last run rebuilt and reopened every table it was asked for (an unknown name,
// a skipped or failed table, or a data directory that could not be entered make it false).
bool last_run_repaired_every_table();

// True when the last run could not write its log pvindex.out whole (said on standard error).
bool last_run_log_failed();

// The clock the date texts are made from (tests fix it); null restores the real one.
using DriverClock = std::time_t (*)();
void set_driver_clock(DriverClock clock);

// The first 16 characters of ctime's text for the given time: "Wed May  7 11:08".
std::string date_text(std::time_t when);
